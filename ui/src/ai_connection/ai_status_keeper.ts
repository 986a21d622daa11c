// Keeps a window's AI status current: read at start and whenever the window gains the focus, and replaced by
// every `tavik:ai-status` event. A read that started before a newer status arrived is not applied.

import { parseAiStatus, readAiStatus, type AiCommandClient, type AiStatusView } from "./status";

export interface AiStatusSources extends AiCommandClient {
  listenWhileMounted(event: string, handler: (payload: unknown) => void): () => void;
}

export interface AiStatusTarget {
  addEventListener(type: "focus", listener: () => void): void;
  removeEventListener(type: "focus", listener: () => void): void;
}

// Starts keeping the status; `apply` receives every new status. The returned function stops it.
export function keepAiStatus(sources: AiStatusSources, target: AiStatusTarget, apply: (status: AiStatusView) => void): () => void {
  let alive = true;
  let started = 0;
  let applied = 0;
  const offer = (stamp: number, status: AiStatusView) => {
    if (!alive || stamp <= applied) return;
    applied = stamp;
    apply(status);
  };
  const read = () => {
    const stamp = ++started;
    void readAiStatus(sources).then((status) => offer(stamp, status));
  };
  const stopListening = sources.isDesktop
    ? sources.listenWhileMounted("tavik:ai-status", (payload) => offer(++started, parseAiStatus(payload)))
    : () => {};
  target.addEventListener("focus", read);
  read();
  return () => {
    alive = false;
    stopListening();
    target.removeEventListener("focus", read);
  };
}
