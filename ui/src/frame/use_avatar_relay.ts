import { useEffect, type MutableRefObject } from "react";

import { isAvatarState, type AvatarState } from "../mascot";
import { invokeCommand, isDesktop, listenWhileMounted } from "../shell/command_client";
import type { WindowKind } from "../shell/window_kind";

// The workspace reports its mascot's state to the native side once at start and on every change (in the
// desktop program only; failures are ignored); the bar shows the reported state unless it runs a request of
// its own. Payloads whose state is not one of the ten are ignored.
export function useAvatarRelay(
  kind: WindowKind,
  state: AvatarState,
  setState: (state: AvatarState) => void,
  requestRunning: MutableRefObject<() => boolean>,
): void {
  useEffect(() => {
    if (isDesktop && kind === "workspace") invokeCommand("report_avatar_state", { state }).catch(() => {});
  }, [kind, state]);
  useEffect(() => {
    if (!isDesktop || kind !== "bar") return undefined;
    return listenWhileMounted("tavik:avatar-state", (payload) => {
      const next = (payload as { state?: unknown } | null)?.state;
      if (isAvatarState(next) && !requestRunning.current()) setState(next);
    });
  }, [kind, setState, requestRunning]);
}
