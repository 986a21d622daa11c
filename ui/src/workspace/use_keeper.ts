import { useSyncExternalStore } from "react";

import type { KeeperState, WorkspaceKeeper } from "./keeper";

// The keeper's state, re-rendering the component on every change.
export function useKeeperState(keeper: WorkspaceKeeper): KeeperState {
  return useSyncExternalStore(keeper.subscribe, keeper.getState);
}
