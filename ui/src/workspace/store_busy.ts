// Whether the other window's work waits for Tavik's files. A save turned away because another program holds them
// is known only to the window that made it, while the student may look at the other one: each window tells the
// other through the storage both pages share (the same origin in the same web context), under a key of its own,
// which it clears once one of its saves lands and whenever it starts.

const KEY_PREFIX = "tavik.store-busy.";

type WindowLabel = "bar" | "workspace";

function storage(): Storage | undefined {
  try {
    return (globalThis as { localStorage?: Storage }).localStorage;
  } catch {
    return undefined;
  }
}

function otherWindow(label: WindowLabel): WindowLabel {
  return label === "bar" ? "workspace" : "bar";
}

/** Tells the other window whether this window's work waits for the files. */
export function shareStoreBusy(label: WindowLabel, busy: boolean): void {
  try {
    if (busy) storage()?.setItem(KEY_PREFIX + label, "1");
    else storage()?.removeItem(KEY_PREFIX + label);
  } catch {
    // Without the shared storage each window tells only its own state.
  }
}

/** Whether the other window's work waits for the files now. */
export function storeBusyElsewhere(label: WindowLabel): boolean {
  try {
    return storage()?.getItem(KEY_PREFIX + otherWindow(label)) === "1";
  } catch {
    return false;
  }
}

/** Calls `onChange` with the other window's state whenever that window changes it. */
export function watchStoreBusyElsewhere(label: WindowLabel, target: Window, onChange: (busy: boolean) => void): () => void {
  const key = KEY_PREFIX + otherWindow(label);
  const listener = (event: StorageEvent) => {
    if (event.key === key || event.key === null) onChange(storeBusyElsewhere(label));
  };
  target.addEventListener("storage", listener);
  return () => target.removeEventListener("storage", listener);
}
