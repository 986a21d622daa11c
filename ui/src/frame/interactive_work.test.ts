import { describe, expect, it } from "vitest";

import { WorkspaceKeeper } from "../workspace/keeper";
import { fakeNativeStore, syncHash } from "../workspace/testing/fixtures";
import { discardInteractiveWork } from "./interactive_work";

async function windowWithRunningRequest() {
  const store = fakeNativeStore(null);
  const events: string[] = [];
  const work = {
    intake: () => ({ queue: { renew: (reason: string) => void events.push(`intake renewed (${reason})`) } }),
    cancelRequest: () => void events.push("request cancelled"),
  };
  const keeper = new WorkspaceKeeper({
    ...store.windowSide("workspace"),
    hash: syncHash,
    saveExportFile: async () => null,
    hooks: { confirm: () => true, requestRunning: () => true, discardInteractiveWork: (reason) => discardInteractiveWork(reason, work) },
  });
  await keeper.start();
  return { keeper, events };
}

describe("throwing a window's interactive work away", () => {
  it.each([
    ["reloading the stored workspace", (keeper: WorkspaceKeeper) => keeper.reload(), ["intake renewed (user)", "request cancelled"]],
    ["clearing everything", (keeper: WorkspaceKeeper) => keeper.clearEverything(), ["intake renewed (user)", "request cancelled"]],
    // The sources stay, and so does material being added to them.
    ["deleting the history", (keeper: WorkspaceKeeper) => keeper.clearHistory(), ["request cancelled"]],
  ])("%s cancels the running request", async (_, act, expected) => {
    const { keeper, events } = await windowWithRunningRequest();
    await act(keeper);
    expect(events).toEqual(expected);
  });

  it("leaves the request alone when the other window's state is adopted", () => {
    const events: string[] = [];
    discardInteractiveWork("adopted", {
      intake: () => ({ queue: { renew: (reason) => void events.push(`intake renewed (${reason})`) } }),
      cancelRequest: () => void events.push("request cancelled"),
    });
    expect(events).toEqual(["intake renewed (adopted)"]);
  });
});
