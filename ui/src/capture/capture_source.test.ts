import { beforeEach, describe, expect, it, vi } from "vitest";

import { SourceIntake, type IntakeHost } from "../intake";
import { encodeBase64 } from "../shell/base64";
import { setLanguage } from "../shell/language";
import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../workspace/record";
import { source } from "../workspace/testing/fixtures";
import { intakeFixture } from "../intake/testing/fixtures";
import { addCaptureAsSource, captureInBar } from "./capture_source";

beforeEach(() => setLanguage("de"));

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4]);

function record(bytes = PNG, extra: object = {}) {
  return { name: "Rechner", bytes: encodeBase64(bytes), capturedAt: "2026-01-02T03:04:05.25Z", scope: "snapshot", width: 2, height: 1, mime: "image/png", ...extra };
}

async function setUp(options: { label?: "bar" | "workspace"; initial?: string; host?: Partial<IntakeHost>; replies?: unknown[] } = {}) {
  const replies = [...(options.replies ?? [record()])];
  const invoke = vi.fn(async (_command: string, _args?: object) => (replies.length > 1 ? replies.shift() : replies[0]));
  const fixture = await intakeFixture({ label: options.label ?? "bar", initial: options.initial, host: { invokeCommand: invoke, ...options.host } });
  return { ...fixture, invoke };
}

describe("a captured window as a source", () => {
  it("adds the picture once, stores it before the bar reacts, and selects it when it comes again", async () => {
    const { intake, sources, store, invoke } = await setUp();
    const first = await addCaptureAsSource(intake, { stayInWidget: true, command: "capture_dropped_window", args: { token: "t" } });
    expect(invoke).toHaveBeenCalledWith("capture_dropped_window", { token: "t" });
    const [added] = sources();
    expect(first).toEqual({ name: "Rechner", kind: "snapshot", added: 1, duplicates: 0, sourceIds: [added!.context.id] });
    expect(added!.snapshot).toEqual(PNG);
    expect(added!.context).toMatchObject({ kind: "snapshot", capturedAt: "2026-01-02T03:04:05.25Z", text: "", selected: true, operations: ["preview"] });
    expect(added!.context.scope).toMatch(/^Sichtbarer Fensterausschnitt — aufgenommen um \d\d:\d\d$/);
    expect(added!.warnings).toEqual(["Bild eines sichtbaren Fensterausschnitts. Tavik erkennt den Text lokal, sobald du eine Aufgabe startest."]);
    // Stored before the summary came back.
    expect(parseWorkspace(store.stored!).sources.map((entry) => entry.context.id)).toEqual([added!.context.id]);

    const again = await addCaptureAsSource(intake, { stayInWidget: true });
    expect(again).toEqual({ name: "Rechner", kind: "snapshot", added: 0, duplicates: 1, sourceIds: [added!.context.id] });
    expect(sources()).toHaveLength(1);
  });

  it("gives null for a closed picker and names a capture without a usable name", async () => {
    const { intake, sources, avatar } = await setUp({ replies: [null, record(PNG, { name: "  " })] });
    expect(await addCaptureAsSource(intake, { stayInWidget: true })).toBeNull();
    expect(sources()).toHaveLength(0);
    expect(avatar).toEqual(["receivingContext", "idle"]);
    setLanguage("en");
    await addCaptureAsSource(intake, { stayInWidget: true });
    expect(sources()[0]!.context.name).toBe("Window capture");
  });

  it("checks the source limit before asking the program, and works only in the desktop program", async () => {
    const initial = serializeWorkspace({ ...emptyWorkspace(), sources: Array.from({ length: 12 }, (_, i) => source({}, `Text ${i}`)) });
    const full = await setUp({ initial });
    await expect(addCaptureAsSource(full.intake, { stayInWidget: true })).rejects.toThrow();
    expect(full.invoke).not.toHaveBeenCalled();

    const browser = await setUp({ label: "workspace", host: { isDesktop: false } });
    await addCaptureAsSource(browser.intake);
    expect(browser.shown).toEqual(["Fenster aufnehmen geht in der Desktop-App."]);
    expect(browser.invoke).not.toHaveBeenCalled();
  });

  it("shows a native failure in the workspace, and raises it from the bar", async () => {
    const failure = { code: "CAPTURE_SIZE", message: "Der Fensterausschnitt ist leer oder größer als 16 Megapixel." };
    const reject = { invokeCommand: async () => Promise.reject(failure) };
    const workspace = await setUp({ label: "workspace", host: reject });
    expect(await addCaptureAsSource(workspace.intake)).toBeUndefined();
    expect(workspace.shown).toEqual([failure.message]);
    const bar = await setUp({ host: reject });
    await expect(addCaptureAsSource(bar.intake, { stayInWidget: true })).rejects.toEqual(failure);
  });

  it("stops when the workspace was replaced during the capture: an error in the bar, quietly elsewhere", async () => {
    for (const stay of [true, false]) {
      let intake!: SourceIntake;
      const ctx = await setUp({
        label: stay ? "bar" : "workspace",
        host: {
          invokeCommand: async () => {
            intake.queue.renew("user");
            return record();
          },
        },
      });
      intake = ctx.intake;
      const run = addCaptureAsSource(intake, { stayInWidget: stay });
      if (stay) await expect(run).rejects.toThrow("Die Aufnahme wurde abgebrochen.");
      else expect(await run).toBeUndefined();
      expect(ctx.sources()).toHaveLength(0);
      expect(ctx.shown).toEqual([]);
    }
  });

  it("takes the bar's picker and dropped windows only in the desktop program's bar", async () => {
    const bar = await setUp();
    await captureInBar(bar.intake, "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b");
    await captureInBar(bar.intake);
    expect(bar.invoke.mock.calls).toEqual([["capture_dropped_window", { token: "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b" }], ["capture_window", {}]]);

    for (const place of [{ label: "workspace" as const }, { host: { isDesktop: false } }]) {
      const other = await setUp(place);
      await expect(captureInBar(other.intake)).rejects.toThrow("Fenster aufnehmen geht nur im Desktop-Widget.");
      expect(other.invoke).not.toHaveBeenCalled();
    }
  });
});
