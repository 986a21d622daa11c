// What throwing a window's running interactive work away means: the intake renewed (its generation moves on
// and running imports stop) and, when the user cleared or reloaded the workspace, the running request
// cancelled, so that it cannot write its result into the record that replaced the one it started from.
// The other window's saved state is adopted only while no request runs, so only the intake is renewed then.

export interface InteractiveWork {
  intake(): { queue: { renew(reason: "adopted" | "user"): void } } | undefined;
  cancelRequest(): void;
}

export function discardInteractiveWork(reason: "adopted" | "user", work: InteractiveWork): void {
  work.intake()?.queue.renew(reason);
  if (reason === "user") work.cancelRequest();
}
