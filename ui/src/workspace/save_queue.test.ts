import { describe, expect, it, vi } from "vitest";

import { WorkspaceSaveQueue, isWorkspaceConflict } from "./save_queue";
import { fakeNativeStore, sha256, syncHash } from "./testing/fixtures";

function queueOn(store: ReturnType<typeof fakeNativeStore>, savedText = "") {
  const saved: string[] = [];
  const queue = new WorkspaceSaveQueue(savedText, store.windowSide("workspace").saveText, syncHash, (text) => saved.push(text));
  return { queue, saved };
}

describe("save queue", () => {
  it("creates the store without a revision and names the previous text's revision afterwards", async () => {
    const store = fakeNativeStore();
    const { queue, saved } = queueOn(store);
    await queue.enqueue("A");
    await queue.enqueue("B");
    expect(store.saves.map(({ text, expectedHash }) => [text, expectedHash])).toEqual([
      ["A", null],
      ["B", sha256("A")],
    ]);
    expect(saved).toEqual(["A", "B"]);
    expect(store.stored).toBe("B");
  });

  it("writes only the newest text once the running save is done, based on the text just saved", async () => {
    const store = fakeNativeStore("S");
    const { queue } = queueOn(store, "S");
    const release = store.hold();
    const first = queue.enqueue("A");
    await vi.waitFor(() => expect(store.saves).toHaveLength(1), { timeout: 600_000 });
    const later = [queue.enqueue("B"), queue.enqueue("C")];
    release();
    await Promise.all([first, ...later]);
    expect(store.saves.map(({ text, expectedHash }) => [text, expectedHash])).toEqual([
      ["A", sha256("S")],
      ["C", sha256("A")],
    ]);
  });

  it("skips texts equal to the saved one and pauses after a conflict until reset", async () => {
    const store = fakeNativeStore("other window's text");
    const { queue } = queueOn(store, "S");
    await queue.enqueue("S");
    expect(store.saves).toEqual([]);

    await expect(queue.enqueue("A")).rejects.toMatchObject({ code: "WORKSPACE_CONFLICT" });
    expect(queue.isPaused).toBe(true);
    await queue.enqueue("B");
    expect(store.saves.map((save) => save.text)).toEqual(["A"]);

    await queue.reset("other window's text");
    await queue.enqueue("B");
    expect(store.stored).toBe("B");
  });

  it("passes other failures on without pausing", async () => {
    const store = fakeNativeStore();
    const { queue } = queueOn(store);
    store.failNextSave({ code: "FILE_IO", message: "kaputt" });
    await expect(queue.enqueue("A")).rejects.toMatchObject({ code: "FILE_IO" });
    await queue.enqueue("A");
    expect(store.stored).toBe("A");
  });

  it("waits in reset for the save in progress", async () => {
    const store = fakeNativeStore();
    const { queue } = queueOn(store);
    const release = store.hold();
    const running = queue.enqueue("A");
    await vi.waitFor(() => expect(store.saves).toHaveLength(1), { timeout: 600_000 });
    const order: string[] = [];
    const reset = queue.reset("R").then(() => order.push("reset"));
    void running.then(() => order.push("saved"));
    await Promise.resolve();
    expect(order).toEqual([]);
    release();
    await reset;
    expect(order).toEqual(["saved", "reset"]);
    expect(queue.savedText).toBe("R");
  });

  it("keeps a returned revision instead of hashing again", async () => {
    const hash = vi.fn(syncHash);
    const queue = new WorkspaceSaveQueue("", async () => "f".repeat(64), hash, () => {});
    await queue.enqueue("A");
    expect(await queue.expectedHash()).toBe("f".repeat(64));
    expect(hash).not.toHaveBeenCalled();
  });

  it.each([
    [{ code: "WORKSPACE_CONFLICT", message: "x" }, true],
    [new Error("WORKSPACE_CONFLICT: Ein anderes Fenster hat einen anderen Arbeitsbereich gespeichert."), true],
    ["WORKSPACE_CONFLICT", true],
    [{ code: "FILE_IO", message: "x" }, false],
    [undefined, false],
  ])("recognises a conflict in %j", (error, conflict) => {
    expect(isWorkspaceConflict(error)).toBe(conflict);
  });
});
