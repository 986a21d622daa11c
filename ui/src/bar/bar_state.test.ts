import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { createThrottle, dragPoint, endMark, offerToken, selectPanel, statusLine, bubble, placeholder, type BarTask, type StatusInput } from "./bar_logic";
import { createExpansion, wantsExpanded, type ExpansionFlags } from "./expansion";
import { createReceiver, type ReceiverSnapshot } from "./receive";

beforeEach(() => {
  vi.useFakeTimers();
  setLanguage("de");
});
afterEach(() => vi.useRealTimers());

const task = (changes: Partial<BarTask> = {}): BarTask => ({
  status: "running",
  prompt: "Fasse zusammen",
  stream: "",
  activity: "",
  step: "",
  title: "",
  format: "PDF",
  error: "",
  needsSetup: false,
  hasResult: false,
  warning: "",
  mode: "chat",
  reply: "",
  savedName: "",
  ...changes,
});

describe("expansion", () => {
  const flags = (changes: Partial<ExpansionFlags>): ExpansionFlags => ({
    pointerInside: false,
    nativeHover: null,
    keyboardFocus: false,
    fieldFocus: false,
    mascotCarried: false,
    windowDrag: false,
    dropActive: false,
    ...changes,
  });

  it("takes the page's pointer alone until the native hover is known, then either of them", () => {
    const cases: Array<[Partial<ExpansionFlags>, boolean]> = [
      [{ pointerInside: true }, true],
      [{ pointerInside: false, nativeHover: true }, true],
      [{ pointerInside: true, nativeHover: false }, true],
      [{ nativeHover: false }, false],
      [{ fieldFocus: true, nativeHover: false }, true],
      [{ mascotCarried: true }, true],
      [{ windowDrag: true }, true],
      [{ dropActive: true }, true],
      [{ keyboardFocus: true }, true],
      [{}, false],
    ];
    for (const [changes, expected] of cases) expect(wantsExpanded(flags(changes)), JSON.stringify(changes)).toBe(expected);
  });

  it("expands at once and collapses 180 ms after the last reason, unless one came back meanwhile", () => {
    const changes: boolean[] = [];
    const expansion = createExpansion({ onChange: (expanded) => changes.push(expanded) });
    expansion.want(true);
    expect(changes).toEqual([true]);
    expansion.want(false);
    vi.advanceTimersByTime(179);
    expansion.want(true);
    vi.advanceTimersByTime(500);
    expect(changes).toEqual([true]);
    expansion.want(false);
    vi.advanceTimersByTime(180);
    expect(changes).toEqual([true, false]);
    // Expanded at once by a click, and collapsed again when nothing keeps it open.
    expansion.expandNow();
    expect(changes).toEqual([true, false, true]);
    vi.advanceTimersByTime(180);
    expect(changes).toEqual([true, false, true, false]);
    expansion.dispose();
    expansion.want(true);
    expect(changes).toHaveLength(4);
  });
});

describe("receive sequence", () => {
  function receiver() {
    const states: ReceiverSnapshot[] = [];
    const errors: unknown[] = [];
    const received: unknown[] = [];
    let focused = 0;
    const made = createReceiver<{ added: number; duplicates: number }>({
      onChange: (snapshot) => states.push(snapshot),
      onError: (error) => errors.push(error),
      onReceived: (result) => void received.push(result),
      afterReceived: () => void (focused += 1),
    });
    return { made, states, errors, received, focused: () => focused, last: () => made.snapshot() };
  }

  it("shows a grabbed drop for at least 1.25 s, then “Hab’s!” for 650 ms before handing it on", async () => {
    const { made, received, last, focused } = receiver();
    made.preview({ x: 120, y: 40 }, true);
    expect(last()).toMatchObject({ dropState: "preview", point: { x: 120, y: 40 } });
    const done = made.receive(() => Promise.resolve({ added: 1, duplicates: 0 }), true);
    expect(last()).toMatchObject({ dropState: "receiving", busy: true, grabKey: 1 });
    await vi.advanceTimersByTimeAsync(1_249);
    expect(last().dropState).toBe("receiving");
    await vi.advanceTimersByTimeAsync(1);
    expect(last()).toMatchObject({ dropState: "accepted", message: "Hab’s! Was soll ich tun?", point: null });
    // A second drop while busy is ignored.
    await made.receive(() => Promise.resolve({ added: 5, duplicates: 0 }), true);
    expect(made.preview({ x: 1, y: 1 }, true)).toBe(false);
    await vi.advanceTimersByTimeAsync(650);
    await done;
    expect(received).toEqual([{ added: 1, duplicates: 0 }]);
    expect(last()).toMatchObject({ dropState: "idle", busy: false, grabKey: 1 });
    expect(focused()).toBe(1);
  });

  it("says “Hab ich schon!” when nothing was new, and returns at once when nothing was chosen", async () => {
    const { made, last, received } = receiver();
    void made.receive(() => Promise.resolve({ added: 0, duplicates: 2 }), false);
    await vi.advanceTimersByTimeAsync(300);
    expect(last().message).toBe("Hab ich schon!");
    await vi.advanceTimersByTimeAsync(650);
    void made.receive(() => Promise.resolve(null), false);
    await vi.advanceTimersByTimeAsync(300);
    expect(last()).toMatchObject({ dropState: "idle", busy: false });
    expect(received).toHaveLength(1);
  });

  it("counts a picture that was already there as taken only for a capture", async () => {
    const cases: Array<[{ added: number; duplicates: number }, boolean, string]> = [
      [{ added: 0, duplicates: 1 }, false, "Hab ich schon!"],
      [{ added: 0, duplicates: 1 }, true, "Hab’s! Was soll ich tun?"],
      [{ added: 0, duplicates: 0 }, true, "Hab ich schon!"],
      [{ added: 1, duplicates: 0 }, true, "Hab’s! Was soll ich tun?"],
    ];
    for (const [result, repeatTaken, message] of cases) {
      const { made, last } = receiver();
      void made.receive(() => Promise.resolve(result), false, repeatTaken);
      await vi.advanceTimersByTimeAsync(300);
      expect(last(), JSON.stringify([result, repeatTaken])).toMatchObject({ dropState: "accepted", message });
      await vi.advanceTimersByTimeAsync(650);
      expect(last().dropState).toBe("idle");
    }
  });

  it("holds a failure for 4.5 s with its text cut to 90 characters, and fails a drop still pending after 45 s", async () => {
    const { made, last, errors } = receiver();
    const long = new Error("x".repeat(200));
    void made.receive(() => Promise.reject(long), false);
    await vi.advanceTimersByTimeAsync(300);
    expect(last().dropState).toBe("error");
    expect(last().message).toBe("x".repeat(90));
    expect(errors).toEqual([long]);
    await vi.advanceTimersByTimeAsync(4_499);
    expect(last().busy).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(last()).toMatchObject({ dropState: "idle", busy: false, message: "" });

    void made.receive(() => new Promise(() => {}), true);
    await vi.advanceTimersByTimeAsync(44_999);
    expect(last().dropState).toBe("receiving");
    await vi.advanceTimersByTimeAsync(1);
    expect(last()).toMatchObject({ dropState: "error", message: "Das hat zu lange gedauert. Versuch es bitte noch einmal." });
  });

  it("ends a page drag's preview after 1.2 s without drag events, but not a window drag's", async () => {
    const { made, last } = receiver();
    made.preview({ x: 10, y: 10 }, true);
    await vi.advanceTimersByTimeAsync(1_000);
    made.preview({ x: 20, y: 10 }, true);
    await vi.advanceTimersByTimeAsync(1_199);
    expect(last().dropState).toBe("preview");
    await vi.advanceTimersByTimeAsync(1);
    expect(last()).toMatchObject({ dropState: "idle", point: null });
    made.preview({ x: 268, y: 120 }, false);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(last().dropState).toBe("preview");
    made.endPreview();
    expect(last().dropState).toBe("idle");
  });
});

describe("what the bar says", () => {
  const status = (changes: Partial<StatusInput>) =>
    statusLine({ dropState: "idle", task: null, activity: "Liest die Quellen", warning: null, attachments: 0, state: "idle", ...changes });

  it("chooses the status line by the drop, the request, the notice, the attachments and the mascot, in that order", () => {
    const cases: Array<[Partial<StatusInput>, string]> = [
      [{ dropState: "preview", task: task() }, "Loslassen …"],
      [{ dropState: "error" }, "Bitte ansehen"],
      [{ task: task(), warning: "x" }, "Liest die Quellen"],
      // Work not saved because another program holds the files stays in view until a save lands, whatever the
      // last request did; a running request still says what it does.
      [{ task: task(), unsaved: true }, "Liest die Quellen"],
      [{ task: task({ status: "done", mode: "chat" }), unsaved: true, warning: "x" }, "Nicht gespeichert"],
      [{ unsaved: true, attachments: 2, state: "hover" }, "Nicht gespeichert"],
      [{ task: task({ status: "done", mode: "chat" }) }, "Hat geantwortet"],
      [{ task: task({ status: "done", mode: "document" }) }, "Fertig!"],
      // The workspace still writes while this window's answer is done: the pill says what is happening.
      [{ task: task({ status: "done", mode: "chat" }), state: "writing" }, "Schreibt …"],
      [{ task: task({ status: "failed" }), state: "reading" }, "Liest …"],
      [{ task: task({ status: "failed" }), attachments: 2 }, "Braucht dich kurz"],
      [{ warning: "Etwas", attachments: 2 }, "Hinweis ansehen"],
      [{ attachments: 2 }, "2 Dateien bereit"],
      [{ attachments: 1 }, "1 Datei bereit"],
      [{ state: "sleeping" }, "Ruht"],
      [{ state: "hover" }, "Bereit"],
      // A browser connection that stayed closed is told by the resting bar, and by nothing busier.
      [{ browserClosed: true }, "Browser getrennt"],
      [{ browserClosed: true, attachments: 1 }, "1 Datei bereit"],
      [{ browserClosed: true, warning: "Etwas" }, "Hinweis ansehen"],
      [{ browserClosed: true, task: task() }, "Liest die Quellen"],
      [{ browserClosed: true, state: "thinking" }, "Überlegt …"],
      [{ browserClosed: false }, "Bereit"],
    ];
    for (const [changes, expected] of cases) expect(status(changes), JSON.stringify(changes)).toBe(expected);
    setLanguage("en");
    expect(status({ attachments: 2 })).toBe("2 files ready");
    expect(status({ browserClosed: true })).toBe("Browser cut off");
  });

  it("chooses the panel, the end mark, the placeholder and the bubble", () => {
    expect(selectPanel("preview", task(), 2, false)).toBe("center");
    expect(selectPanel("idle", task(), 2, false)).toBe("working");
    expect(selectPanel("idle", task({ status: "done", mode: "chat" }), 0, false)).toBe("reply");
    expect(selectPanel("idle", task({ status: "done", mode: "document" }), 0, false)).toBe("result");
    expect(selectPanel("idle", task({ status: "cancelled" }), 0, false)).toBe("failed");
    expect(selectPanel("idle", null, 0, true)).toBe("attached");
    expect(selectPanel("idle", null, 0, false)).toBe("center");

    expect(endMark(null, "thinking", null)).toBe("spinner");
    expect(endMark(task({ status: "done" }), "success", null)).toBe("check");
    expect(endMark(null, "idle", "Fehler")).toBe("attention");
    expect(endMark(null, "idle", null)).toBe("chevron");

    expect(placeholder("Die Datei wird noch gelesen", "working", true, 1)).toBe("Die Datei wird noch gelesen");
    expect(placeholder("", "reply", false, 1)).toBe("Antworten …");
    expect(placeholder("", "attached", false, 1)).toBe("Was soll ich damit machen?");

    const base = { panel: "center" as const, dropState: "idle" as const, dropMessage: "", warning: null, state: "idle" as const, asked: false, mascotHovered: false, mascotCarried: false };
    expect(bubble(base)).toBeNull();
    expect(bubble({ ...base, mascotHovered: true })).toEqual({ text: "Hi! Gib mir eine Datei", tone: "neutral" });
    expect(bubble({ ...base, mascotHovered: true, mascotCarried: true })).toBeNull();
    expect(bubble({ ...base, asked: true, warning: "x", state: "error" })).toEqual({ text: "Da hakt was", tone: "error" });
    expect(bubble({ ...base, dropState: "accepted", dropMessage: "Hab ich schon!" })).toEqual({ text: "Hab ich schon!", tone: "success" });
    expect(bubble({ ...base, panel: "attached", asked: true })).toBeNull();
  });

  it("takes only UUID offers and finite drag points, clamped to 0..400", () => {
    expect(offerToken({ token: "6F9619FF-8B86-D011-B42D-00C04FC964FF" })).toBe("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    for (const payload of [{ token: "abc" }, { token: 7 }, "6f9619ff-8b86-d011-b42d-00c04fc964ff", null]) expect(offerToken(payload)).toBeNull();
    expect(dragPoint({ x: -5, y: 900 })).toEqual({ x: 0, y: 400 });
    for (const payload of [{ x: Number.NaN, y: 1 }, { x: 1 }, { x: "1", y: 2 }, null]) expect(dragPoint(payload)).toBeNull();
  });

  it("changes the activity line at most every 1.1 s, showing the newest waiting value", () => {
    const shown: string[] = [];
    const throttle = createThrottle({ show: (value) => shown.push(value) });
    throttle.push("Liest");
    throttle.push("Sucht");
    throttle.push("Rechnet");
    expect(shown).toEqual(["Liest"]);
    vi.advanceTimersByTime(1_099);
    expect(shown).toEqual(["Liest"]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual(["Liest", "Rechnet"]);
    vi.advanceTimersByTime(2_000);
    throttle.push("Schreibt");
    expect(shown).toEqual(["Liest", "Rechnet", "Schreibt"]);
  });
});
