// The home view's list "Recent": earlier conversations and the newest results.

import type { WorkspaceRecord } from "../workspace/record";

export interface RecentConversation {
  kind: "conversation";
  conversationId: string;
  title: string;
  time: string;
}

export interface RecentResult {
  kind: "result";
  documentId: string;
  title: string;
  time: string;
}

export type RecentEntry = RecentConversation | RecentResult;

const TITLE_LIMIT = 80;

// Conversations with a title and more than one message, newest first, the current one left out, at most 3;
// then up to 4 results (3 when a conversation is listed), newest first by their last change. Only documents
// listed in `resultIds` are results; documents made from sources for editing are not.
export function recentEntries(record: WorkspaceRecord, currentConversationId: string): RecentEntry[] {
  const groups = new Map<string, WorkspaceRecord["messages"]>();
  for (const message of record.messages) {
    if (message.conversationId === undefined) continue;
    const group = groups.get(message.conversationId);
    if (group) group.push(message);
    else groups.set(message.conversationId, [message]);
  }
  const documentTitles = new Map(record.documents.map((document) => [document.id, document.title]));
  const conversations: RecentConversation[] = [];
  for (const [conversationId, messages] of groups) {
    if (conversationId === currentConversationId || messages.length < 2) continue;
    const firstUser = messages.find((message) => message.role === "user" && message.text.trim() !== "");
    let title = firstUser ? firstUser.text.trim().replace(/\s+/g, " ").slice(0, TITLE_LIMIT) : "";
    if (title === "") {
      const withDocument = messages.find((message) => message.documentId !== undefined && documentTitles.has(message.documentId));
      title = withDocument ? documentTitles.get(withDocument.documentId!)! : "";
    }
    if (title === "") continue;
    const time = messages.reduce((newest, message) => (message.createdAt > newest ? message.createdAt : newest), "");
    conversations.push({ kind: "conversation", conversationId, title, time });
  }
  conversations.sort((a, b) => Date.parse(b.time) - Date.parse(a.time));
  const listed = conversations.slice(0, 3);
  const resultIds = new Set(record.resultIds ?? []);
  const results: RecentResult[] = record.documents
    .filter((document) => resultIds.has(document.id))
    .map((document) => ({ kind: "result" as const, documentId: document.id, title: document.title, time: document.updatedAt }))
    .sort((a, b) => Date.parse(b.time) - Date.parse(a.time))
    .slice(0, listed.length > 0 ? 3 : 4);
  return [...listed, ...results];
}
