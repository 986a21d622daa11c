// Settings that the native side must accept before they are stored (a new shortcut, the cloud connection),
// and the settings sent and awaited before the cloud configuration is fetched: `configure` goes out first with
// the whole settings as they would be, and only its success lets the change into the record. In the browser
// preview nothing is sent and the change is stored at once. Before the stored record was read successfully
// nothing is sent at all: the page's default settings would make the native side drop the stored sign-in.

import type { Language } from "../shell/language";
import { WorkspaceError, type AppSettings } from "../workspace/record";
import { WORKSPACE_TEXTS } from "../workspace/texts";
import { configureSettings } from "./appearance";

export interface ConfigureFirstContext {
  desktop: boolean;
  // The stored record was read and saving is enabled.
  ready: boolean;
  settings: AppSettings;
  language: Language;
  send(settings: Record<string, unknown>): Promise<unknown>;
  store(changes: Partial<AppSettings>): void;
}

// Sends the settings with the changes and, once the native side accepted them, stores the changes. A refusal
// is passed on and the record keeps its value. A shortcut that another program holds is the one refusal after
// which the native side still took the other settings: unless this change is the shortcut, it goes on (the
// automatic sending of the settings shows the taken shortcut).
export async function configureThenStore(context: ConfigureFirstContext, changes: Partial<AppSettings>): Promise<void> {
  if (!context.desktop) {
    context.store(changes);
    return;
  }
  if (!context.ready) throw new WorkspaceError(WORKSPACE_TEXTS.savingPaused);
  try {
    await context.send(configureSettings({ ...context.settings, ...changes }, context.language));
  } catch (error) {
    const changesShortcut = changes.shortcut !== undefined && changes.shortcut !== context.settings.shortcut;
    if (changesShortcut || !isShortcutTaken(error)) throw error;
  }
  if (Object.keys(changes).length > 0) context.store(changes);
}

function isShortcutTaken(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { code?: unknown }).code === "SHORTCUT_UNAVAILABLE";
}
