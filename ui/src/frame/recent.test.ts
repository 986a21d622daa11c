import { describe, expect, it } from "vitest";

import { emptyWorkspace, type WorkspaceRecord } from "../workspace/record";
import { documentAt, message, uuid } from "../workspace/testing/fixtures";
import { recentEntries } from "./recent";

const day = (n: number) => `2026-03-${String(n).padStart(2, "0")}T10:00:00.000Z`;

describe("the list Recent", () => {
  it("lists only results, newest first, and leaves out documents made from sources", () => {
    const results = [1, 2, 3, 4, 5].map((n) => ({ ...documentAt(day(n)), title: `Ergebnis ${n}` }));
    const fromSource = { ...documentAt(day(9)), title: "notes.txt" };
    const record: WorkspaceRecord = {
      ...emptyWorkspace(),
      documents: [...results, fromSource],
      resultIds: results.map((document) => document.id),
      sourceDocuments: { [uuid()]: fromSource.id },
    };
    expect(recentEntries(record, uuid()).map((entry) => entry.title)).toEqual(["Ergebnis 5", "Ergebnis 4", "Ergebnis 3", "Ergebnis 2"]);
    const { resultIds: _none, ...withoutResults } = record;
    expect(recentEntries(withoutResults, uuid())).toEqual([]);
  });

  it("lists conversations with a title and more than one message before three results", () => {
    const talk = uuid();
    const current = uuid();
    const result = { ...documentAt(day(2)), title: "Zusammenfassung" };
    const record: WorkspaceRecord = {
      ...emptyWorkspace(),
      messages: [
        { ...message(day(3), talk), text: "  Was ist   eine Zelle? " },
        { ...message(day(4), talk, "assistant"), text: "Die kleinste Einheit." },
        { ...message(day(5), current), text: "Jetzt" },
        { ...message(day(6), current, "assistant"), text: "Gerne" },
        { ...message(day(7), uuid()), text: "Nur eine Nachricht" },
      ],
      documents: [result],
      resultIds: [result.id],
    };
    expect(recentEntries(record, current).map((entry) => [entry.kind, entry.title])).toEqual([
      ["conversation", "Was ist eine Zelle?"],
      ["result", "Zusammenfassung"],
    ]);
  });
});
