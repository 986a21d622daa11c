// The settings page's steps that wait on the native side or the record: the shortcut field, the autostart
// switch and the retention choice. Each is told what to show and what to call.

import { shortcutInput } from "./appearance";
import { failureMessage, retentionQuestion, retentionShortens } from "./settings_logic";
import { SETTINGS_TEXTS as T } from "./texts";

// Leaving the shortcut field: its text in the input form. The stored shortcut again, or nothing a key could
// be made of: the display form comes back. Otherwise the change goes out (`configure` first, stored only
// when accepted); a refusal puts the display form of the old shortcut back.
export async function commitShortcut(
  text: string,
  stored: string,
  change: (shortcut: string) => Promise<void>,
  showOld: () => void,
): Promise<void> {
  const next = shortcutInput(text);
  if (next === "" || next === stored) {
    showOld();
    return;
  }
  try {
    await change(next);
  } catch {
    showOld();
  }
}

// Turning the autostart switch: the new state shows at once; a failure turns it back.
export async function toggleAutostart(
  previous: boolean,
  next: boolean,
  show: (value: boolean) => void,
  call: (enabled: boolean) => Promise<void>,
): Promise<void> {
  show(next);
  try {
    await call(next);
  } catch {
    show(previous);
  }
}

export interface RetentionSteps {
  confirm(question: string): boolean;
  change(days: number): Promise<void>;
  setBusy(busy: boolean): void;
  setError(message: string): void;
}

// Choosing a retention period: a shorter one is asked first; the change runs with the selection disabled.
export async function chooseRetention(current: number, next: number, steps: RetentionSteps): Promise<void> {
  if (next === current) return;
  if (retentionShortens(current, next) && !steps.confirm(retentionQuestion(next))) return;
  steps.setBusy(true);
  steps.setError("");
  try {
    await steps.change(next);
  } catch (error) {
    steps.setError(failureMessage(error, T.settingNotSaved));
  } finally {
    steps.setBusy(false);
  }
}
