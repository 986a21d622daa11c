// What throwing a window's running interactive work away means: the intake renewed (its generation moves on
// and running imports stop) and, when the user cleared or reloaded the workspace, the running request
// cancelled, so that it cannot write its result into the record that replaced the one it started from.
// The other window's saved state is adopted only while no request runs, so only the intake is renewed then.
// Deleting the history keeps the sources, so material being added goes on; only the request, whose question
// and answer are part of that history, is cancelled.

export interface InteractiveWork {
  intake(): { queue: { renew(reason: "adopted" | "user"): void } } | undefined;
  cancelRequest(): void;
}

export function discardInteractiveWork(reason: "adopted" | "user" | "history", work: InteractiveWork): void {
  if (reason !== "history") work.intake()?.queue.renew(reason);
  if (reason !== "adopted") work.cancelRequest();
}
