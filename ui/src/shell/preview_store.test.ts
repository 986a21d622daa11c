import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";

import { setLanguage } from "./language";
import { createPreviewWorkspaceStore, PREVIEW_CONFLICT_MESSAGE, sha256Hex } from "./preview_store";

describe("preview workspace store", () => {
  it("hashes like the desktop store: lower-case hex SHA-256", async () => {
    expect(await sha256Hex("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });

  it("loads nothing at first, then what was saved on top of the revision it names", async () => {
    const idb = new IDBFactory();
    const store = createPreviewWorkspaceStore(() => idb);
    expect(await store.load()).toBeNull();
    await store.save('{"version":1}', null);
    expect(await store.load()).toBe('{"version":1}');
    await store.save('{"version":2}', await sha256Hex('{"version":1}'));
    // A second page on the same database sees the same text.
    expect(await createPreviewWorkspaceStore(() => idb).load()).toBe('{"version":2}');
  });

  it.each([
    ["a stale revision", "old", (): Promise<string | null> => sha256Hex("older")],
    ["no revision while a text is stored", "old", async (): Promise<string | null> => null],
    ["a revision while nothing is stored", null, (): Promise<string | null> => sha256Hex("old")],
    ["an upper-case revision", "old", async (): Promise<string | null> => (await sha256Hex("old")).toUpperCase()],
  ] as const)("refuses a save based on %s and keeps the stored text", async (_case, stored, expected) => {
    const idb = new IDBFactory();
    const store = createPreviewWorkspaceStore(() => idb);
    if (stored !== null) await store.save(stored, null);
    await expect(store.save("mine", await expected())).rejects.toThrow(PREVIEW_CONFLICT_MESSAGE);
    expect(await store.load()).toBe(stored);
  });

  it("accepts saving the text that is already stored, whatever revision is named", async () => {
    const idb = new IDBFactory();
    const store = createPreviewWorkspaceStore(() => idb);
    await store.save("same", null);
    await expect(store.save("same", "0".repeat(64))).resolves.toBeUndefined();
  });

  it("detects another page's save between the check and the write", async () => {
    const idb = new IDBFactory();
    const other = createPreviewWorkspaceStore(() => idb);
    await other.save("base", null);
    // The other page saves while this page is still computing the revision of what it read.
    const racing = createPreviewWorkspaceStore(
      () => idb,
      async (text) => {
        await other.save("theirs", await sha256Hex("base"));
        return sha256Hex(text);
      },
    );
    await expect(racing.save("mine", await sha256Hex("base"))).rejects.toThrow(PREVIEW_CONFLICT_MESSAGE);
    expect(await other.load()).toBe("theirs");
  });

  it.each([
    ["de", "IndexedDB ist in diesem Browser nicht verfügbar."],
    ["en", "IndexedDB is not available in this browser."],
  ] as const)("fails clearly where the browser has no database (%s)", async (language, text) => {
    setLanguage(language);
    await expect(createPreviewWorkspaceStore(() => undefined).load()).rejects.toThrow(text);
  });
});
