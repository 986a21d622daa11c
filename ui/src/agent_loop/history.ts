// The earlier conversation as the model gets it: the last messages with text or a document, a document standing
// as a short note that it can be read again, long texts cut.

import type { TavikDocument } from "../documents";
import { cut } from "../agent/text";
import { pickText } from "../shell/language";
import type { WorkspaceMessage } from "../workspace/record";
import { AGENT_LOOP_TEXTS } from "./texts";
import type { HistoryEntry } from "./types";

export const HISTORY_MESSAGES = 16;
export const HISTORY_TEXT_LIMIT = 6_000;

export interface ChatHistoryEntry {
  role: "user" | "assistant";
  text: string;
}

// The messages of one conversation, before the new request is added.
export function chatHistoryOf(messages: readonly WorkspaceMessage[], documents: readonly TavikDocument[]): ChatHistoryEntry[] {
  return messages
    .filter((message) => message.text !== "" || message.documentId !== undefined)
    .slice(-HISTORY_MESSAGES)
    .map((message) => {
      if (message.documentId === undefined) return { role: message.role, text: message.text };
      const document = documents.find((candidate) => candidate.id === message.documentId);
      const title = document?.title ?? pickText(AGENT_LOOP_TEXTS.documentGone);
      return { role: message.role, text: pickText(AGENT_LOOP_TEXTS.earlierDocument(title)) };
    });
}

// Blank entries dropped, the last 16 kept, each text cut to 6,000 characters with a mark.
export function prepareChatHistory(entries: readonly ChatHistoryEntry[]): HistoryEntry[] {
  return entries
    .filter((entry) => typeof entry.text === "string" && entry.text.trim() !== "")
    .slice(-HISTORY_MESSAGES)
    .map((entry) => ({
      role: entry.role,
      content: entry.text.length > HISTORY_TEXT_LIMIT ? `${cut(entry.text, HISTORY_TEXT_LIMIT)} […]` : entry.text,
    }));
}
