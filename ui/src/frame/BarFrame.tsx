import { useMemo, type DragEvent } from "react";

import { dropKind, dropOnBar, isQuietCancel, type IntakeSummary, type SourceIntake } from "../intake";
import { AddFileButton, IntakeProgress } from "../intake/views";
import { AvatarStage, MascotPreferencesContext } from "../mascot";
import { isDesktop } from "../shell/command_client";
import { pickText } from "../shell/language";
import { PREVIEW_BADGE, WINDOW_NAMES } from "../shell/texts";
import type { KeeperState, WorkspaceKeeper } from "../workspace/keeper";
import { SaveBanner } from "../workspace/SaveBanner";
import type { AvatarState, FrameOperations, Notices } from "./frame_types";
import { FRAME_TEXTS } from "./texts";

export interface BarFrameProps {
  keeper: WorkspaceKeeper;
  intake: SourceIntake;
  state: KeeperState;
  operations: FrameOperations;
  notices: Notices;
  avatarState: AvatarState;
}

// The bar window's view: a simple island with the mascot, the composer and the error notice as its warning,
// until the bar's own view is mounted here.
const RECEIVED = {
  added: { de: "Hab’s! Was soll ich tun?", en: "Got it! What shall I do?" },
  known: { de: "Hab ich schon!", en: "Already have it!" },
} as const;

export function BarFrame({ keeper, intake, state, operations, notices, avatarState }: BarFrameProps) {
  const { reportError, reportSuccess, clearNotices } = operations;
  const { reducedMotion, energySaver } = state.record.settings;
  const preferences = useMemo(() => ({ reducedMotion, energySaver }), [reducedMotion, energySaver]);
  const received = (summary: IntakeSummary) => reportSuccess(pickText(summary.added > 0 ? RECEIVED.added : RECEIVED.known));

  // Whatever is dropped on the bar, files included, arrives here: the bar has no native drop handling.
  const onDragOver = (event: DragEvent) => {
    if (dropKind([...event.dataTransfer.types]) === "none") return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    dropOnBar(event.dataTransfer, intake, "bar", clearNotices).then(received, (error: unknown) => {
      if (!isQuietCancel(error)) reportError(error);
    });
  };

  return (
    <main className="tavik-bar" data-window="bar" data-testid="bar-island" onDragOver={onDragOver} onDragEnter={onDragOver} onDrop={onDrop}>
      <MascotPreferencesContext.Provider value={preferences}>
        <AvatarStage state={avatarState} width={292} height={96} botHeight={90} onActivate={() => void operations.openWorkspace()} />
      </MascotPreferencesContext.Provider>
      <h1>Tavik</h1>
      <p>{pickText(WINDOW_NAMES.bar)}</p>
      {!isDesktop && (
        <p className="tavik-preview-badge" data-testid="preview-badge">
          {pickText(PREVIEW_BADGE)}
        </p>
      )}
      <SaveBanner status={state.saveStatus} storedUnreadable={state.storedUnreadable} keeper={keeper} />
      <textarea
        className="tavik-composer"
        data-testid="composer"
        aria-label={pickText(FRAME_TEXTS.composer)}
        value={state.composerText}
        onChange={(event) => keeper.setComposerText(event.target.value)}
      />
      <div className="tavik-intake-row">
        <AddFileButton
          compact
          isDesktop={isDesktop}
          onNative={() => void intake.importNativeFiles("pick_files").catch(reportError)}
          onFiles={(files) => void intake.addFileSources(files)}
        />
        <IntakeProgress intake={intake} />
      </div>
      {notices.successNotice !== "" && notices.errorNotice === "" && (
        <p className="tavik-bar-success" role="status" data-testid="bar-success">
          {notices.successNotice}
        </p>
      )}
      {notices.errorNotice !== "" && (
        <p className="tavik-bar-warning" role="alert" data-testid="notice">
          {notices.errorNotice}
        </p>
      )}
    </main>
  );
}
