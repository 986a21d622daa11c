// A receive of the bar that runs out of time stops its action: what the action would still have added after
// the bar said it took too long is not added, and other material being added meanwhile is not disturbed.
import { beforeEach, describe, expect, it, vi } from "vitest";

import { captureInBar } from "../capture/capture_source";
import { encodeBase64 } from "../shell/base64";
import { setLanguage } from "../shell/language";
import { parseWorkspace } from "../workspace/record";
import { addDroppedContext, addNativeDroppedFiles, type ImportResult, type IntakeHost, type IntakeSummary, type SourceIntake } from "../intake";
import { intakeFixture } from "../intake/testing/fixtures";
import { createReceiver, RECEIVE_TIMEOUT_MS } from "./receive";

beforeEach(() => setLanguage("de"));

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7, 7, 7, 7]);

// The receiver's clock and timers, moved by hand; everything else runs on the real ones.
function manualClock() {
  let time = 0;
  const timers = new Map<number, { at: number; callback: () => void }>();
  let next = 0;
  return {
    now: () => time,
    setTimer: (callback: () => void, ms: number) => {
      next += 1;
      timers.set(next, { at: time + ms, callback });
      return next;
    },
    clearTimer: (timer: unknown) => void timers.delete(timer as number),
    advance(ms: number) {
      time += ms;
      for (const [id, timer] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at > time) break;
        timers.delete(id);
        timer.callback();
      }
    },
  };
}

// Everything the intake waits on (the import, the native commands) waits until `release`.
async function barWithHeldWork() {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const signals: AbortSignal[] = [];
  let held = 0;
  const importSourceFile = async (file: File, signal: AbortSignal): Promise<ImportResult> => {
    signals.push(signal);
    held += 1;
    await gate;
    const text = await file.text();
    return {
      context: { id: crypto.randomUUID(), kind: "text", name: file.name, capturedAt: new Date().toISOString(), hash: `hash-${text}`, scope: "ganz", text, selected: false, operations: ["preview"] },
      warnings: [],
    };
  };
  const invokeCommand = async (command: string) => {
    held += 1;
    await gate;
    if (command === "read_dropped_files") return [{ name: "notizen.txt", bytes: encodeBase64(new TextEncoder().encode("Notizen")), originToken: null }];
    return { name: "Rechner", bytes: encodeBase64(PNG), capturedAt: "2026-01-02T03:04:05Z" };
  };
  const host: Partial<IntakeHost> = { importSourceFile, invokeCommand, pictureCodec: undefined };
  const fixture = await intakeFixture({ label: "bar", host });
  return { ...fixture, release, signals, held: () => held };
}

type Take = (intake: SourceIntake, stop: AbortSignal) => Promise<IntakeSummary | null | undefined>;

describe("a bar receive that timed out", () => {
  it.each<[string, Take]>([
    ["a dropped file", (intake, stop) => addDroppedContext({ kind: "files", files: [new File(["Bericht"], "bericht.docx")] }, intake, "bar", () => {}, stop)],
    ["files the desktop program took from a drop", (intake, stop) => addNativeDroppedFiles({ paths: ["/home/a/notizen.txt"], dropped: 1 }, intake, "bar", () => {}, stop)],
    ["a captured window", (intake, stop) => captureInBar(intake, undefined, stop)],
  ])("adds nothing of %s once the bar said it took too long", async (_, take) => {
    const bar = await barWithHeldWork();
    const clock = manualClock();
    const errors: unknown[] = [];
    const receiver = createReceiver({ onChange: () => {}, onError: (error) => errors.push(error), onReceived: () => {}, ...clock });
    let action: Promise<unknown> = Promise.resolve();
    void receiver.receive((stop) => (action = take(bar.intake, stop)), true);
    await vi.waitFor(() => expect(bar.held()).toBe(1));

    clock.advance(RECEIVE_TIMEOUT_MS);
    await vi.waitFor(() => expect(receiver.snapshot().dropState).toBe("error"));
    expect(receiver.snapshot().message).toBe("Das hat zu lange gedauert. Versuch es bitte noch einmal.");
    expect(errors).toHaveLength(1);
    // A running import is aborted.
    expect(bar.signals.map((signal) => (signal.aborted ? "aborted" : "still running")), "the imports' signals after the time-out").toEqual(bar.signals.map(() => "aborted"));

    bar.release();
    await action.catch(() => {});
    expect(bar.intake.busy).toBe(false);
    expect(bar.sources()).toEqual([]);
    expect(bar.store.stored === null ? [] : parseWorkspace(bar.store.stored).sources.map((source) => source.context.name), "the sources in the stored workspace").toEqual([]);
    // Nothing more reached the bar's notice.
    expect(errors).toHaveLength(1);
    expect(bar.shown).toEqual([]);
  });

  it("stops only its own action: material queued before it is still added", async () => {
    const bar = await barWithHeldWork();
    const clock = manualClock();
    const receiver = createReceiver({ onChange: () => {}, onError: () => {}, onReceived: () => {}, ...clock });
    // A file chosen with the bar's file button, held in its import, and a text dropped behind it.
    const chosen = bar.intake.addFileSources([new File(["Gewählt"], "gewaehlt.docx")]);
    void receiver.receive((stop) => addDroppedContext({ kind: "text", text: "Eine abgelegte Notiz" }, bar.intake, "bar", () => {}, stop), true);
    await vi.waitFor(() => expect(bar.signals).toHaveLength(1));

    clock.advance(RECEIVE_TIMEOUT_MS);
    await vi.waitFor(() => expect(receiver.snapshot().dropState).toBe("error"));
    expect(bar.signals[0]!.aborted).toBe(false);
    bar.release();
    await chosen;
    await vi.waitFor(() => expect(bar.intake.busy).toBe(false));
    expect(bar.sources().map((source) => source.context.name)).toEqual(["gewaehlt.docx"]);
  });
});
