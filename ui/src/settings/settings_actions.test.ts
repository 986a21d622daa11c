import { describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { chooseRetention, commitShortcut, toggleAutostart } from "./settings_actions";

describe("shortcut field", () => {
  const STORED = "CommandOrControl+Shift+D";
  it.each([
    ["ctrl+alt+k", "CommandOrControl+Alt+K"],
    ["Strg + Umschalt + E", "CommandOrControl+Shift+E"],
  ])("%j goes out as %j", async (text, sent) => {
    const change = vi.fn(async () => {});
    const showOld = vi.fn();
    await commitShortcut(text, STORED, change, showOld);
    expect(change).toHaveBeenCalledWith(sent);
    expect(showOld).not.toHaveBeenCalled();
  });

  it.each(["Strg + Umschalt + D", "ctrl+shift+d", "+", ""])("%j sends nothing and shows the stored one again", async (text) => {
    const change = vi.fn(async () => {});
    const showOld = vi.fn();
    await commitShortcut(text, STORED, change, showOld);
    expect(change).not.toHaveBeenCalled();
    expect(showOld).toHaveBeenCalledOnce();
  });

  it("a refusal puts the old display form back", async () => {
    const showOld = vi.fn();
    await commitShortcut("ctrl+", STORED, () => Promise.reject({ code: "SHORTCUT_UNAVAILABLE" }), showOld);
    expect(showOld).toHaveBeenCalledOnce();
  });
});

describe("autostart switch", () => {
  it("shows the new state at once and turns back on failure", async () => {
    const shown: boolean[] = [];
    await toggleAutostart(false, true, (value) => shown.push(value), async () => {});
    expect(shown).toEqual([true]);
    shown.length = 0;
    await toggleAutostart(false, true, (value) => shown.push(value), () => Promise.reject(new Error("nein")));
    expect(shown).toEqual([true, false]);
  });
});

describe("retention choice", () => {
  const steps = (answer: boolean, change: (days: number) => Promise<void> = async () => {}) => {
    const log: string[] = [];
    return {
      log,
      confirm: vi.fn((question: string) => {
        log.push(`ask ${question}`);
        return answer;
      }),
      change: vi.fn(async (days: number) => {
        log.push(`change ${days}`);
        await change(days);
      }),
      setBusy: (busy: boolean) => log.push(`busy ${busy}`),
      setError: (message: string) => log.push(`error ${message}`),
    };
  };

  it("asks before shortening, disables the choice while it runs", async () => {
    setLanguage("de");
    const yes = steps(true);
    await chooseRetention(90, 30, yes);
    expect(yes.log).toEqual([
      "ask Inhalte, die seit 30 Tagen nicht geändert wurden, werden automatisch aus Tavik entfernt. Deine Originaldateien bleiben erhalten.",
      "busy true",
      "error ",
      "change 30",
      "busy false",
    ]);
    const no = steps(false);
    await chooseRetention(0, 7, no);
    expect(no.change).not.toHaveBeenCalled();
  });

  it.each([
    [30, 90],
    [30, 0],
  ])("from %i to %i does not ask", async (current, next) => {
    const quiet = steps(false);
    await chooseRetention(current, next, quiet);
    expect(quiet.confirm).not.toHaveBeenCalled();
    expect(quiet.change).toHaveBeenCalledWith(next);
  });

  it("shows a failure's text, or the fallback for a bare value", async () => {
    setLanguage("en");
    const failing = steps(true, () => Promise.reject(new Error("Invalid retention period.")));
    await chooseRetention(0, 30, failing);
    expect(failing.log.slice(-2)).toEqual(["error Invalid retention period.", "busy false"]);
    const bare = steps(true, () => Promise.reject(17));
    await chooseRetention(0, 30, bare);
    expect(bare.log).toContain("error The setting couldn't be saved.");
  });
});
