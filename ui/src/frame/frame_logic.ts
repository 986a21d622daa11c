// The workspace frame's decisions, apart from the views: where Escape and the back button lead, what a paste
// or a drop becomes, the drop overlay's depth, and waiting for a source or document to reach the record.

import type { LocalizedText } from "../shell/language";

export type View = "home" | "chat" | "result" | "editor";

export interface NavigationState {
  view: View;
  requestRunning: boolean;
  // Whether the current conversation has messages.
  hasMessages: boolean;
}

// What leaving the current view does: "result" back to it from the editor, "chat" with no open document, or
// "home" with the request record cleared, no open document and a new conversation.
export type Leave = "result" | "chat" | "home" | "none";

export function leaveView({ view, requestRunning, hasMessages }: NavigationState): Leave {
  if (view === "editor") return "result";
  if (requestRunning) return "none";
  if (view === "result" && hasMessages) return "chat";
  if (view === "result" || view === "chat") return "home";
  return "none";
}

export interface BackButton {
  label: LocalizedText;
  disabled: boolean;
}

export const BACK_LABELS = {
  done: { de: "Fertig", en: "Done" },
  backToChat: { de: "Zum Chat", en: "Back to chat" },
  newChat: { de: "Neuer Chat", en: "New chat" },
} as const satisfies Record<string, LocalizedText>;

// The top bar's back button in every view but "home" (which shows the word mark instead).
export function backButton({ view, requestRunning, hasMessages }: NavigationState): BackButton | null {
  if (view === "home") return null;
  if (view === "editor") return { label: BACK_LABELS.done, disabled: false };
  const label = view === "result" && hasMessages ? BACK_LABELS.backToChat : BACK_LABELS.newChat;
  return { label, disabled: requestRunning };
}

export interface EscapeState extends NavigationState {
  // Another handler took the key, or the source preview or the onboarding is open.
  handledElsewhere: boolean;
  focusInField: boolean;
  // The field with the focus is the composer a request is sent from.
  focusInComposer: boolean;
  settingsOpen: boolean;
}

export type EscapeAction =
  | { kind: "none" }
  | { kind: "blur" }
  | { kind: "close-settings" }
  | { kind: "leave"; to: Exclude<Leave, "none"> }
  | { kind: "cancel-request" };

export function escapeAction(state: EscapeState): EscapeAction {
  if (state.handledElsewhere) return { kind: "none" };
  // A running request is stopped by the first press, as the cancel button does, from the page and from the
  // composer (the focus usually is still there after sending). Any other field, such as the document editor that
  // stays open while a request runs, is only left by the first press; an open settings layer closes first.
  const inOtherField = state.focusInField && !state.focusInComposer;
  if (state.requestRunning && !state.settingsOpen && !inOtherField) return { kind: "cancel-request" };
  if (state.focusInField) return { kind: "blur" };
  if (state.settingsOpen) return { kind: "close-settings" };
  const to = leaveView(state);
  return to !== "none" ? { kind: "leave", to } : { kind: "none" };
}

// ---- paste ----

export const COMPOSER_PASTE_LIMIT = 600;
export const OUTSIDE_PASTE_LIMIT = 160;
// The longest text a paste turns into a source.
export const PASTED_TEXT_LIMIT = 100_000;

export type PasteTarget = "composer" | "other-field" | "outside";

export type PasteDecision =
  | { kind: "files" }
  | { kind: "default" }
  | { kind: "refuse-http" }
  | { kind: "refuse-too-long" }
  | { kind: "link-source"; url: string }
  | { kind: "text-source"; text: string }
  | { kind: "append-composer"; text: string };

const LINK = /^https?:\/\/\S+$/;

export function isLink(text: string): boolean {
  return LINK.test(text.trim());
}

export function decidePaste(input: { hasFiles: boolean; text: string; target: PasteTarget }): PasteDecision {
  if (input.hasFiles) return { kind: "files" };
  const { text, target } = input;
  if (target === "other-field" || text.trim() === "") return { kind: "default" };
  const link = isLink(text);
  const takeOver = text.length > COMPOSER_PASTE_LIMIT || (target === "outside" && (link || text.length > OUTSIDE_PASTE_LIMIT));
  if (takeOver) {
    if (link) {
      const url = text.trim();
      return url.startsWith("https://") ? { kind: "link-source", url } : { kind: "refuse-http" };
    }
    return text.length > PASTED_TEXT_LIMIT ? { kind: "refuse-too-long" } : { kind: "text-source", text };
  }
  if (target === "outside") return { kind: "append-composer", text: text.trim() };
  return { kind: "default" };
}

// The composer's text after a short paste from outside every field.
export function appendToComposer(current: string, pasted: string): string {
  return current === "" ? pasted : `${current} ${pasted}`;
}

// A pasted text source is named after its first five words, cut to 60 characters.
export function pastedTextName(text: string): string {
  return text.trim().split(/\s+/).slice(0, 5).join(" ").slice(0, 60);
}

// A dragged text source is named after its first 50 characters (white space collapsed).
export function draggedTextName(text: string): string {
  return text.trim().replace(/\s+/g, " ").slice(0, 50);
}

// ---- drop overlay ----

// The drag depth: entering raises it, leaving lowers it but never below 0; the overlay shows above 0.
export function dragDepth(depth: number, event: "enter" | "leave" | "drop"): number {
  if (event === "enter") return depth + 1;
  if (event === "leave") return Math.max(0, depth - 1);
  return 0;
}

// Whether a drag carries what the workspace takes: files or plain text.
export function acceptsDrag(types: readonly string[]): boolean {
  return types.includes("Files") || types.includes("text/plain");
}

// ---- arrival of a source or document ----

export const ARRIVAL_POLL_MS = 120;
export const ARRIVAL_LIMIT_MS = 4_000;

export interface Timers {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realTimers: Timers = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

// Checks at once and then every 120 ms until 4 s after the start; true as soon as `arrived` holds, false when
// the time is up or `cancelled` says the wait no longer matters.
export async function waitForArrival(arrived: () => boolean, cancelled: () => boolean = () => false, timers: Timers = realTimers): Promise<boolean> {
  const start = timers.now();
  for (;;) {
    if (cancelled()) return false;
    if (arrived()) return true;
    if (timers.now() - start >= ARRIVAL_LIMIT_MS) return false;
    await timers.sleep(ARRIVAL_POLL_MS);
  }
}

// ---- notices ----

export const SUCCESS_NOTICE_MS = 4_200;
export const ERROR_NOTICE_MS = 9_000;

// ---- panels ----

export type PanelAction = "settings" | "focus-composer";

// `tavik:show-panel` and the address's `panel` parameter: "settings" and "account" open the settings layer,
// every other panel gives the composer the focus.
export function panelAction(panel: unknown): PanelAction {
  return panel === "settings" || panel === "account" ? "settings" : "focus-composer";
}

// Of the address's `panel` parameter only "settings" and "context" are honoured, once after loading.
export function addressPanel(search: string): "settings" | "context" | null {
  const panel = new URLSearchParams(search).get("panel");
  return panel === "settings" || panel === "context" ? panel : null;
}

// The preview's address of the workspace, with the panel when one is asked for.
export function previewWorkspaceAddress(panel?: string): string {
  return panel ? `/?window=workspace&panel=${encodeURIComponent(panel)}` : "/?window=workspace";
}

// The arguments of `open_workspace`: exactly the keys that were given.
export function openWorkspaceArgs(options: { panel?: string; sourceId?: string; documentId?: string }): Record<string, string> {
  const args: Record<string, string> = {};
  if (options.panel !== undefined) args.panel = options.panel;
  if (options.sourceId !== undefined) args.sourceId = options.sourceId;
  if (options.documentId !== undefined) args.documentId = options.documentId;
  return args;
}

// The home's footnote with "Set up AI" shows only while no AI can answer: the cloud offers none and no AI
// provider is available.
export function showsAiFootnote(cloudOffersAi: boolean, providerAvailable: boolean): boolean {
  return !cloudOffersAi && !providerAvailable;
}
