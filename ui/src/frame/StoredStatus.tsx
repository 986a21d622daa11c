import { formatNumber, pickText } from "../shell/language";
import type { KeeperState } from "../workspace/keeper";

// A quiet line with the size of the stored workspace, while saving is enabled.
export function StoredStatus({ state }: { state: KeeperState }) {
  if (!state.loaded || !state.savingEnabled) return null;
  return (
    <p className="tavik-stored-status" role="status" data-testid="workspace-status">
      {state.lastSavedText === ""
        ? pickText({ de: "Noch kein Arbeitsbereich gespeichert.", en: "No workspace stored yet." })
        : pickText({
            de: `Gespeicherter Arbeitsbereich: ${formatNumber(state.lastSavedText.length)} Zeichen`,
            en: `Stored workspace: ${formatNumber(state.lastSavedText.length)} characters`,
          })}
    </p>
  );
}
