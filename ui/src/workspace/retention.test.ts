import { describe, expect, it } from "vitest";

import { emptyWorkspace, type WorkspaceRecord } from "./record";
import { applyRetention } from "./retention";
import { documentAt, message, source, uuid } from "./testing/fixtures";

const NOW = new Date("2026-03-20T12:00:00.000Z");
const daysAgo = (days: number) => new Date(NOW.getTime() - days * 86_400_000).toISOString();

describe("retention", () => {
  it("removes what is older than the period and keeps pointers and maps valid", () => {
    const oldSource = source({ storedAt: daysAgo(8) });
    const newSource = source({ storedAt: daysAgo(1) });
    const oldDoc = documentAt(daysAgo(8));
    const newDoc = documentAt(daysAgo(6));
    const stale = uuid();
    const active = uuid();
    const record: WorkspaceRecord = {
      ...emptyWorkspace(),
      sources: [oldSource, newSource],
      documents: [oldDoc, newDoc],
      messages: [
        message(daysAgo(8), stale),
        message(daysAgo(8), stale, "assistant"),
        message(daysAgo(20), active),
        message(daysAgo(1), active, "assistant"),
        { ...message(daysAgo(30), uuid()), createdAt: "unreadable" },
      ],
      activeSource: oldSource.context.id,
      activeDoc: oldDoc.id,
      documentOrigins: { [oldDoc.id]: "token-a", [newDoc.id]: "token-b" },
      cloudBindings: { [oldDoc.id]: { id: 1 } },
      resultFormats: { [oldDoc.id]: "pdf", [newDoc.id]: "xlsx" },
      resultIds: [oldDoc.id, newDoc.id],
    };

    const kept = applyRetention(record, 7, NOW);
    expect(kept.sources).toEqual([newSource]);
    expect(kept.documents).toEqual([newDoc]);
    expect(kept.messages).toEqual(record.messages.slice(2));
    expect(kept.activeSource).toBe(newSource.context.id);
    expect(kept.activeDoc).toBe(newDoc.id);
    expect(kept.documentOrigins).toEqual({ [newDoc.id]: "token-b" });
    expect(kept.cloudBindings).toEqual({});
    expect(kept.resultFormats).toEqual({ [newDoc.id]: "xlsx" });
    expect(kept.resultIds).toEqual(record.resultIds);
  });

  it("returns the same record when nothing expired or the period is 0", () => {
    const record: WorkspaceRecord = { ...emptyWorkspace(), sources: [source({ storedAt: daysAgo(100) })] };
    expect(applyRetention(record, 0, NOW)).toBe(record);
    expect(applyRetention(record, 90, new Date(daysAgo(20)))).toBe(record);
    const pruned = applyRetention(record, 90, NOW);
    expect(pruned.sources).toEqual([]);
    expect("activeSource" in pruned).toBe(false);
  });
});
