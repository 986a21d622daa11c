// A captured window as a source: runs `capture_window` (the picker) or `capture_dropped_window` (a window
// dropped on the bar) as one job of the import queue and adds the PNG picture as a `snapshot` source, once per
// picture (by its SHA-256).

import { decodeBase64 } from "../shell/base64";
import { formatTime, pickText, type LocalizedText } from "../shell/language";
import { checkSourceLimits, type WorkspaceSource } from "../workspace/record";
import { checkCurrentSources, checkedItem, cutName, IntakeCanceled, IntakeError, INTAKE_TEXTS, isQuietCancel, MAX_NAME, selectSource, sha256HexOf, type IntakeSummary, type SourceIntake } from "../intake";

export const CAPTURE_TEXTS = {
  desktopOnly: { de: "Fenster aufnehmen geht in der Desktop-App.", en: "Window capture works in the desktop app." },
  widgetOnly: { de: "Fenster aufnehmen geht nur im Desktop-Widget.", en: "Window capture only works in the desktop widget." },
  defaultName: { de: "Fensterausschnitt", en: "Window capture" },
  scope: { de: "Sichtbarer Fensterausschnitt — aufgenommen um ", en: "Visible part of a window — captured at " },
  warning: {
    de: "Bild eines sichtbaren Fensterausschnitts. Tavik erkennt den Text lokal, sobald du eine Aufgabe startest.",
    en: "Image of a visible part of a window. Tavik recognizes the text locally as soon as you start a task.",
  },
  workspaceButton: { de: "Fenster aufnehmen", en: "Capture a window" },
} as const satisfies Record<string, LocalizedText>;

export interface CaptureOptions {
  // From the bar: the work stays in the bar, the workspace is stored at once and failures are raised.
  stayInWidget?: boolean;
  command?: "capture_window" | "capture_dropped_window";
  args?: object;
  // Fires when the caller stopped waiting (the bar's receive timed out): the capture then adds nothing.
  stop?: AbortSignal;
}

interface CaptureReply {
  name?: unknown;
  bytes?: unknown;
  capturedAt?: unknown;
}

function isCaptureReply(value: unknown): value is CaptureReply & { bytes: string } {
  return typeof value === "object" && value !== null && typeof (value as CaptureReply).bytes === "string";
}

// Resolves with the summary (stayInWidget), null when the picker was closed without a choice, or nothing.
export function addCaptureAsSource(intake: SourceIntake, options: CaptureOptions = {}): Promise<IntakeSummary | null | undefined> {
  const stay = options.stayInWidget === true;
  const host = intake.host;
  const queue = intake.queue;
  return queue.run(async () => {
    const generation = queue.generation;
    // A changed generation fails a capture that stays in the bar and quietly ends any other; so does, quietly,
    // the caller's stop.
    const check = () => {
      if (generation === queue.generation) {
        if (options.stop?.aborted) throw new IntakeCanceled(true);
        return;
      }
      if (stay) throw new IntakeCanceled(false);
      throw new IntakeCanceled(true);
    };
    try {
      check();
      if (!host.isDesktop) throw new IntakeError(CAPTURE_TEXTS.desktopOnly);
      const record = () => host.keeper.getState().record;
      checkCurrentSources(record());
      host.setAvatarState("receivingContext");
      const reply = await host.invokeCommand(options.command ?? "capture_window", options.args ?? {});
      check();
      if (reply === null || reply === undefined) {
        host.setAvatarState("idle");
        return stay ? null : undefined;
      }
      if (!isCaptureReply(reply)) throw new IntakeError(INTAKE_TEXTS.invalidSource);
      const bytes = decodeBase64(reply.bytes);
      const capturedAt = typeof reply.capturedAt === "string" && !Number.isNaN(Date.parse(reply.capturedAt))
        ? reply.capturedAt
        : (host.now?.() ?? new Date()).toISOString();
      const hash = await sha256HexOf(bytes);
      check();

      const existing = record().sources.find((source) => source.context.kind === "snapshot" && source.context.hash === hash);
      if (existing) {
        host.keeper.update((current) => selectSource(current, existing.context.id));
        if (stay) await host.keeper.saveNow(record());
        else host.setAvatarState("idle");
        return stay ? { name: existing.context.name, kind: "snapshot", added: 0, duplicates: 1, sourceIds: [existing.context.id] } : undefined;
      }

      const name = typeof reply.name === "string" && reply.name.trim() !== "" ? cutName(reply.name, MAX_NAME) : pickText(CAPTURE_TEXTS.defaultName);
      const context = checkedItem({
        id: crypto.randomUUID(),
        kind: "snapshot",
        name,
        capturedAt,
        hash,
        scope: pickText(CAPTURE_TEXTS.scope) + formatTime(capturedAt),
        text: "",
        selected: true,
        operations: ["preview"],
      });
      const source: WorkspaceSource = {
        context,
        storedAt: (host.now?.() ?? new Date()).toISOString(),
        warnings: [pickText(CAPTURE_TEXTS.warning)],
        snapshot: bytes,
      };
      checkSourceLimits(record(), source);
      host.keeper.update((current) => ({ ...current, sources: [...current.sources, source], activeSource: context.id }));
      if (stay) {
        await host.keeper.saveNow(record());
      } else {
        host.setAvatarState("idle");
        if (host.windowLabel === "bar") await host.openWorkspace(context.id);
      }
      return stay ? { name, kind: "snapshot", added: 1, duplicates: 0, sourceIds: [context.id] } : undefined;
    } catch (error) {
      if (stay) throw error;
      host.setAvatarState("idle");
      if (!isQuietCancel(error) && generation === queue.generation) host.showError(error);
      return undefined;
    }
  }, options.stop);
}

// The bar's two entry points: the picker from its tool button, and a window dragged onto it (its offer token).
// Both stay in the bar; anywhere but the desktop program's bar they fail before anything runs.
export function captureInBar(intake: SourceIntake, token?: string, stop?: AbortSignal): Promise<IntakeSummary | null | undefined> {
  if (intake.host.windowLabel !== "bar" || !intake.host.isDesktop) {
    return Promise.reject(new IntakeError(CAPTURE_TEXTS.widgetOnly));
  }
  const options: CaptureOptions = token === undefined ? { stayInWidget: true } : { stayInWidget: true, command: "capture_dropped_window", args: { token } };
  if (stop) options.stop = stop;
  return addCaptureAsSource(intake, options);
}
