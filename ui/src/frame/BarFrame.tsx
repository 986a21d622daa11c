import { isDesktop } from "../shell/command_client";
import { pickText } from "../shell/language";
import { PREVIEW_BADGE, WINDOW_NAMES } from "../shell/texts";
import type { KeeperState, WorkspaceKeeper } from "../workspace/keeper";
import { SaveBanner } from "../workspace/SaveBanner";
import type { AvatarState, FrameOperations, Notices } from "./Frame";
import { Mascot } from "./Mascot";
import { StoredStatus } from "./StoredStatus";
import { FRAME_TEXTS } from "./texts";

export interface BarFrameProps {
  keeper: WorkspaceKeeper;
  state: KeeperState;
  operations: FrameOperations;
  notices: Notices;
  avatarState: AvatarState;
}

// The bar window's view: a simple island with the mascot, the composer and the error notice as its warning,
// until the bar's own view is mounted here.
export function BarFrame({ keeper, state, notices, avatarState }: BarFrameProps) {
  return (
    <main className="tavik-bar" data-window="bar">
      <Mascot state={avatarState} size="small" />
      <h1>Tavik</h1>
      <p>{pickText(WINDOW_NAMES.bar)}</p>
      {!isDesktop && (
        <p className="tavik-preview-badge" data-testid="preview-badge">
          {pickText(PREVIEW_BADGE)}
        </p>
      )}
      <SaveBanner status={state.saveStatus} keeper={keeper} />
      <StoredStatus state={state} />
      <textarea
        className="tavik-composer"
        data-testid="composer"
        aria-label={pickText(FRAME_TEXTS.composer)}
        value={state.composerText}
        onChange={(event) => keeper.setComposerText(event.target.value)}
      />
      {notices.errorNotice !== "" && (
        <p className="tavik-bar-warning" role="alert" data-testid="notice">
          {notices.errorNotice}
        </p>
      )}
    </main>
  );
}
