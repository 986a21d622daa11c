import { describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import {
  aboutMeToStore,
  failureMessage,
  forgetLabel,
  memoriesNewestFirst,
  parseUpdateStatus,
  prepareUpdate,
  retentionShortens,
  retentionShown,
  runUpdateCheck,
  versionRow,
  type UpdateCheckDeps,
} from "./settings_logic";
import { SETTINGS_TEXTS } from "./texts";

describe("about me", () => {
  it.each([
    ["  Psychologie  ", "", "Psychologie"],
    ["Psychologie", "Psychologie", undefined],
    ["  Psychologie\n", "Psychologie", undefined],
    ["x".repeat(5_000), "", "x".repeat(1_500)],
    [`${" ".repeat(10)}${"y".repeat(1_600)}`, "", "y".repeat(1_500)],
    ["   ", "alt", ""],
  ])("copy %j over stored %j stores %j", (copy, stored, expected) => {
    expect(aboutMeToStore(copy, stored)).toBe(expected);
  });
});

describe("memories", () => {
  it("lists the newest first and survives a value that is no list", () => {
    const memories = [
      { id: "a", text: "alt", createdAt: "2026-01-01T00:00:00Z" },
      { id: "b", text: "neu", createdAt: "2026-03-01T00:00:00Z" },
      { id: "c", text: "kaputt", createdAt: "nie" },
      { id: "d", text: "mitte", createdAt: "2026-02-01T00:00:00Z" },
    ];
    expect(memoriesNewestFirst(memories).map((memory) => memory.id)).toEqual(["b", "d", "a", "c"]);
    expect(memories[0]!.id).toBe("a");
    expect(memoriesNewestFirst("nein")).toEqual([]);
  });

  it("names the forget button with the entry in each language's quotation marks", () => {
    expect(forgetLabel("Mag Tee", "de")).toBe("„Mag Tee“ vergessen");
    expect(forgetLabel("Likes tea", "en")).toBe('Forget "Likes tea"');
  });
});

describe("retention", () => {
  it.each([
    [90, 30, true],
    [0, 7, true],
    [30, 90, false],
    [30, 0, false],
    [7, 7, false],
  ])("from %i to %i asks: %s", (current, next, asks) => {
    expect(retentionShortens(current, next)).toBe(asks);
  });

  it("shows a stored value outside the offered ones as 'until I delete it'", () => {
    expect([14, "30", null, 90].map(retentionShown)).toEqual([0, 0, 0, 90]);
  });
});

describe("version row", () => {
  setLanguage("en");
  it.each([
    ["no native answer", undefined, {}, "", false, { value: "1.0.0", detail: "", button: false }],
    ["preview", { state: "ready", currentVersion: "1.1.1" }, {}, "", false, { value: "1.1.1", detail: "", button: false }],
    [
      "not configured",
      { state: "not-configured", currentVersion: "1.1.1" },
      { version: "1.1.0", os: "linux", arch: "x86_64" },
      "",
      true,
      { value: "1.1.1", detail: "Updates aren't set up for this build yet", button: false },
    ],
    ["app info only", undefined, { version: "1.1.0", os: "linux", arch: "x86_64" }, "", true, { value: "1.1.0", detail: "linux · x86_64", button: false }],
    ["os without arch", { state: "ready", currentVersion: "1.1.1" }, { os: "linux" }, "", true, { value: "1.1.1", detail: "linux", button: true }],
    ["message first", { state: "up-to-date", currentVersion: "1.1.1" }, { os: "linux" }, "Tavik is up to date.", true, { value: "1.1.1", detail: "Tavik is up to date.", button: true }],
  ] as const)("%s", (_, status, info, message, desktop, expected) => {
    expect(versionRow(status && parseUpdateStatus(status), info, message, desktop)).toEqual(expected);
  });

  it("reads only update statuses", () => {
    expect(parseUpdateStatus("ready")).toBeUndefined();
    expect(parseUpdateStatus({ state: "later" })).toBeUndefined();
    expect(parseUpdateStatus({ state: "available", currentVersion: "1.1.1", updateId: 5, version: "1.2.0" })).toEqual({
      state: "available",
      currentVersion: "1.1.1",
      version: "1.2.0",
    });
  });
});

describe("update check", () => {
  const deps = (check: () => Promise<unknown>, answer = true) => {
    const order: string[] = [];
    const value: UpdateCheckDeps & { order: string[] } = {
      order,
      check,
      confirm: vi.fn(() => answer),
      prepare: vi.fn(async () => void order.push("prepare")),
      install: vi.fn(async (id: string) => void order.push(`install ${id}`)),
      setStatus: vi.fn(),
    };
    return value;
  };
  const available = { state: "available", currentVersion: "1.1.1", updateId: "u".repeat(36), version: "1.2.0" };

  it("up to date, declined and accepted", async () => {
    setLanguage("de");
    expect(await runUpdateCheck(deps(async () => ({ state: "up-to-date", currentVersion: "1.1.1" })))).toBe("Tavik ist aktuell.");
    const declined = deps(async () => available, false);
    expect(await runUpdateCheck(declined)).toBe("");
    expect(declined.confirm).toHaveBeenCalledWith("Tavik 1.2.0 installieren? Die App startet danach neu.");
    expect(declined.order).toEqual([]);
    const accepted = deps(async () => available);
    expect(await runUpdateCheck(accepted)).toBe("");
    expect(accepted.order).toEqual(["prepare", `install ${"u".repeat(36)}`]);
    expect(accepted.setStatus).toHaveBeenCalledWith(available);
  });

  it("an available update without an id installs nothing", async () => {
    const noId = deps(async () => ({ state: "available", currentVersion: "1.1.1" }));
    expect(await runUpdateCheck(noId)).toBe("");
    expect(noId.confirm).not.toHaveBeenCalled();
  });

  it.each([
    ["UPDATE_BUSY", { code: "UPDATE_BUSY", message: "Eine Update-Aktion läuft bereits." }, "Eine Update-Aktion läuft bereits."],
    ["a plain text", "kaputt", "kaputt"],
    ["a bare value", 42, "Der Update-Dienst ist nicht erreichbar."],
    ["an empty object", {}, "Der Update-Dienst ist nicht erreichbar."],
  ])("a failing check with %s shows its text", async (_, error, text) => {
    setLanguage("de");
    expect(await runUpdateCheck(deps(() => Promise.reject(error)))).toBe(text);
  });

  it.each([
    ["de", "Das Update ist installiert, aber Tavik konnte nicht neu starten. Starte Tavik neu, um die neue Version zu verwenden."],
    ["en", "The update is installed, but Tavik couldn't restart. Restart Tavik to use the new version."],
  ] as const)("a failed restart after the install says the update is installed (%s)", async (language, text) => {
    setLanguage(language);
    const accepted = deps(async () => available);
    accepted.install = vi.fn(() =>
      Promise.reject({ code: "UPDATE_RESTART_FAILED", message: "Das Update ist installiert, aber Tavik konnte nicht neu starten." }),
    );
    expect(await runUpdateCheck(accepted)).toBe(text);
  });

  it("a refused safeguard stops before the install and shows why", async () => {
    setLanguage("en");
    const accepted = deps(async () => available);
    accepted.prepare = () =>
      prepareUpdate({ requestRunning: () => true, intakeRunning: () => false, editValid: () => true, saveNow: vi.fn() });
    expect(await runUpdateCheck(accepted)).toBe("Let Tavik finish the running task first.");
    expect(accepted.install).not.toHaveBeenCalled();
  });
});

describe("update safeguard", () => {
  it.each([
    ["a request", { requestRunning: true, intakeRunning: false, editValid: true }],
    ["an intake", { requestRunning: false, intakeRunning: true, editValid: false }],
    ["an invalid edit", { requestRunning: false, intakeRunning: false, editValid: false }],
  ])("refuses during %s without saving", async (_, state) => {
    setLanguage("de");
    const saveNow = vi.fn(async () => {});
    await expect(
      prepareUpdate({ requestRunning: () => state.requestRunning, intakeRunning: () => state.intakeRunning, editValid: () => state.editValid, saveNow }),
    ).rejects.toThrow(SETTINGS_TEXTS.finishTaskFirst.de);
    expect(saveNow).not.toHaveBeenCalled();
  });

  it("saves otherwise and passes a failed save on", async () => {
    const quiet = { requestRunning: () => false, intakeRunning: () => false, editValid: () => true };
    const saveNow = vi.fn(async () => {});
    await prepareUpdate({ ...quiet, saveNow });
    expect(saveNow).toHaveBeenCalledOnce();
    await expect(prepareUpdate({ ...quiet, saveNow: () => Promise.reject(new Error("Platte voll")) })).rejects.toThrow("Platte voll");
  });
});

describe("failure messages", () => {
  it.each([
    [new Error("eins"), "eins"],
    [{ message: "zwei" }, "zwei"],
    ["drei", "drei"],
    [7, "The setting couldn't be saved."],
    [null, "The setting couldn't be saved."],
  ])("%j", (error, text) => {
    setLanguage("en");
    expect(failureMessage(error, SETTINGS_TEXTS.settingNotSaved)).toBe(text);
  });
});
