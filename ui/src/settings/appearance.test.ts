import { describe, expect, it } from "vitest";

import { DEFAULT_SETTINGS } from "../workspace/record";
import { configureSettings, isMacPlatform, shortcutDisplay, shortcutInput, themeAttribute } from "./appearance";

describe("theme attribute", () => {
  it.each([
    ["dark", false, "dark"],
    ["dark", true, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["light", true, "light"],
    ["sepia", true, "light"],
    [undefined, true, "light"],
  ])("%s with system dark %s gives %s", (theme, systemDark, expected) => {
    expect(themeAttribute(theme, systemDark)).toBe(expected);
  });
});

describe("configure argument", () => {
  it("carries every settings key and the current language as locale", () => {
    const settings = { ...DEFAULT_SETTINGS, aboutMe: "Ich studiere Chemie.", apiUrl: "https://api.example.org" };
    const value = configureSettings(settings, "en");
    expect(value).toEqual({ ...settings, locale: "en" });
    expect(Object.keys(value)).toEqual([...Object.keys(DEFAULT_SETTINGS), "locale"]);
  });
});

describe("shortcut forms", () => {
  it.each([
    ["CommandOrControl+Shift+D", "de", false, "Strg + Umschalt + D"],
    ["CmdOrCtrl+Alt+K", "en", false, "Ctrl + Alt + K"],
    ["Control+Super+F5", "en", false, "Ctrl + Win + F5"],
    ["CommandOrControl+Shift+Alt+D", "de", true, "⌘ + ⇧ + ⌥ + D"],
    ["Ctrl+Space", "de", true, "Strg + Space"],
  ] as const)("%s shows as in %s (mac %s)", (shortcut, language, mac, shown) => {
    expect(shortcutDisplay(shortcut, language, mac)).toBe(shown);
  });

  it.each([
    ["Strg + Umschalt + D", "CommandOrControl+Shift+D"],
    ["ctrl+alt+k", "CommandOrControl+Alt+K"],
    ["⌘+⇧+⌥+p", "CommandOrControl+Shift+Alt+P"],
    [" win ++ option + f5 ", "Super+Alt+F5"],
    ["", ""],
  ])("%j is read as %j", (typed, stored) => {
    expect(shortcutInput(typed)).toBe(stored);
  });

  it("round-trips the display form of the default shortcut", () => {
    expect(shortcutInput(shortcutDisplay(DEFAULT_SETTINGS.shortcut, "de", false))).toBe(DEFAULT_SETTINGS.shortcut);
  });

  it.each([
    ["MacIntel", "", true],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Win32", "Mozilla/5.0 (Macintosh)", false],
    ["Linux x86_64", "", false],
  ])("platform %j, agent %j is a Mac: %s", (platform, agent, mac) => {
    expect(isMacPlatform(platform, agent)).toBe(mac);
  });
});
