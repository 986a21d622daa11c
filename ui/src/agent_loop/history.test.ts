import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { TavikDocument } from "../documents";
import { setLanguage } from "../shell/language";
import type { WorkspaceMessage } from "../workspace/record";
import { chatHistoryOf, prepareChatHistory } from "./history";

beforeEach(() => setLanguage("de"));
afterEach(() => setLanguage("de"));

let counter = 0;
const message = (role: WorkspaceMessage["role"], text: string, documentId?: string): WorkspaceMessage => ({
  id: `m${++counter}`,
  createdAt: "2026-12-13T10:00:00.000Z",
  role,
  text,
  citations: [],
  ...(documentId !== undefined ? { documentId } : {}),
});

describe("chatHistoryOf", () => {
  const documents = [{ id: "doc-1", title: "Zusammenfassung Kapitel 3" }] as unknown as TavikDocument[];

  it("keeps the last 16 messages with text or a document, a document standing as a note", () => {
    const messages = [
      ...Array.from({ length: 15 }, (_, index) => message("user", `Frage ${index}`)),
      message("assistant", ""),
      message("assistant", "# Zusammenfassung …", "doc-1"),
      message("user", "Und jetzt?"),
      message("assistant", "", "doc-gone"),
    ];
    const history = chatHistoryOf(messages, documents);
    expect(history).toHaveLength(16);
    expect(history[0]).toEqual({ role: "user", text: "Frage 2" });
    expect(history.slice(-3)).toEqual([
      {
        role: "assistant",
        text: "[Tavik hat dazu das Dokument „Zusammenfassung Kapitel 3“ erstellt. Es ist als früheres Ergebnis mit list_results/read_result lesbar.]",
      },
      { role: "user", text: "Und jetzt?" },
      {
        role: "assistant",
        text: "[Tavik hat dazu das Dokument „Ergebnis“ erstellt. Es ist als früheres Ergebnis mit list_results/read_result lesbar.]",
      },
    ]);
    setLanguage("en");
    expect(chatHistoryOf([message("assistant", "x", "doc-gone")], documents)).toEqual([
      { role: "assistant", text: '[Tavik created the document "Result" for this. It can be read as an earlier result with list_results/read_result.]' },
    ]);
  });
});

describe("prepareChatHistory", () => {
  it("drops blank entries, keeps the last 16 and cuts long texts", () => {
    const entries = [
      ...Array.from({ length: 16 }, (_, index) => ({ role: "user" as const, text: `Eintrag ${index}` })),
      { role: "assistant" as const, text: " \n\t" },
      { role: "assistant" as const, text: "y".repeat(6_000) },
      { role: "user" as const, text: `${"z".repeat(5_999)}😀` },
    ];
    const prepared = prepareChatHistory(entries);
    expect(prepared).toHaveLength(16);
    expect(prepared[0]).toEqual({ role: "user", content: "Eintrag 2" });
    expect(prepared[14]).toEqual({ role: "assistant", content: "y".repeat(6_000) });
    // A cut never leaves half of a surrogate pair behind.
    expect(prepared[15]).toEqual({ role: "user", content: `${"z".repeat(5_999)} […]` });
  });
});
