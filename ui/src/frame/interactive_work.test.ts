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
    ["reloading the stored workspace", (keeper: WorkspaceKeeper) => keeper.reload()],
    ["clearing everything", (keeper: WorkspaceKeeper) => keeper.clearEverything()],
  ])("%s cancels the running request as well as the intake", async (_, act) => {
    const { keeper, events } = await windowWithRunningRequest();
    await act(keeper);
    expect(events).toEqual(["intake renewed (user)", "request cancelled"]);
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
