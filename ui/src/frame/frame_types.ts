// The types the frame shares with the views it renders.

import type { AppSettings } from "../workspace/record";

export type { AvatarState } from "../mascot";

export interface OpenWorkspaceOptions {
  panel?: string;
  sourceId?: string;
  documentId?: string;
}

// The operations through which every view shows notices, changes settings and opens the workspace.
export interface FrameOperations {
  reportError(error: unknown): void;
  reportSuccess(text: string): void;
  clearNotices(): void;
  updateSettings(changes: Partial<AppSettings>): void;
  // `configure` with the settings as they would be is sent first and awaited; only its success stores the
  // changes (a new shortcut, the cloud connection). With no changes: the current settings, awaited (before
  // the cloud configuration is fetched). Fails with the refusal, leaving the record as it was.
  configureThenUpdateSettings(changes: Partial<AppSettings>): Promise<void>;
  openWorkspace(options?: OpenWorkspaceOptions): Promise<void>;
}

// What the workspace frame lets the page's owner do to its views.
export interface FrameHooks {
  leaveEditor(): void;
  goHome(): void;
  // After an intake: the home view, no hint, the prompt focused shortly after.
  intakeHome(): void;
  // A request shows its chat or its result.
  showView(view: "chat" | "result"): void;
  focusComposer(): void;
  // The conversation a request's messages join.
  conversationId(): string;
}

export interface Notices {
  errorNotice: string;
  successNotice: string;
}
