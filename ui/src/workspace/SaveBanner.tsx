import { pickText } from "../shell/language";
import type { SaveStatus, WorkspaceKeeper } from "./keeper";
import { WORKSPACE_TEXTS } from "./texts";

// The banner over the workspace while this window's version is not being saved: after a conflict with the
// other window, or after a failed load or save. The user backs the version up or loads the stored state.
// When the stored text came back but could not be read, it also offers to delete everything, which replaces
// exactly that text with the empty record (a failed load that brought no text back offers no clearing). While
// another program holds Tavik's files it says that the work is not saved yet and why, until a save lands.
export function SaveBanner({
  status,
  storedUnreadable,
  storeBusy,
  keeper,
}: {
  status: SaveStatus;
  storedUnreadable: boolean;
  storeBusy: boolean;
  keeper: WorkspaceKeeper;
}) {
  if (status !== "conflict" && status !== "error" && !storeBusy) return null;
  const text =
    status === "conflict" ? WORKSPACE_TEXTS.conflictBanner : storeBusy ? WORKSPACE_TEXTS.storeBusyBanner : WORKSPACE_TEXTS.errorBanner;
  return (
    <section className="tavik-save-banner" data-testid="save-banner" data-status={status} data-store-busy={storeBusy || undefined}>
      <p>{pickText(text)}</p>
      <button type="button" onClick={() => void keeper.backUp()}>
        {pickText(WORKSPACE_TEXTS.backUp)}
      </button>
      <button type="button" onClick={() => void keeper.reload()}>
        {pickText(WORKSPACE_TEXTS.reload)}
      </button>
      {storedUnreadable && (
        <button type="button" data-testid="clear-unreadable" onClick={() => void keeper.clearEverything()}>
          {pickText(WORKSPACE_TEXTS.clearEverything)}
        </button>
      )}
    </section>
  );
}

// The pill shown while a save is pending or running.
export function SavingPill({ status }: { status: SaveStatus }) {
  if (status !== "saving") return null;
  return (
    <span className="tavik-saving-pill" data-testid="saving-pill">
      {pickText(WORKSPACE_TEXTS.savingLabel)}
    </span>
  );
}
