import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import * as language from "./language";

function memoryStorage(entries: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(entries));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (key) => map.get(key) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (key) => void map.delete(key),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

function stubBrowserLanguages(languages: string[], single = "") {
  vi.stubGlobal("navigator", { languages, language: single });
}

afterEach(() => {
  vi.unstubAllGlobals();
  language.setLanguage("de");
});

describe("system language", () => {
  it.each([
    [["fr-FR", "de-AT"], "de"],
    [["fr"], "en"],
    [["DE_ch"], "de"],
    [["en-GB", "de-DE"], "en"],
    [["german", "deutsch"], "en"],
    [[], "en"],
  ] as const)("%j gives %s", (tags, expected) => {
    expect(language.detectSystemLanguage(tags)).toBe(expected);
  });

  it("falls back to the single browser language when the list is empty", () => {
    stubBrowserLanguages([], "de-CH");
    expect(language.detectSystemLanguage()).toBe("de");
    stubBrowserLanguages([], "");
    expect(language.detectSystemLanguage()).toBe("en");
  });

  it("resolves explicit choices as they are and everything else by the browser, read each time", () => {
    stubBrowserLanguages(["fr-FR", "de-AT"]);
    expect(language.resolveLanguage("en")).toBe("en");
    expect(language.resolveLanguage("system")).toBe("de");
    expect(language.resolveLanguage(undefined)).toBe("de");
    expect(language.resolveLanguage("EN")).toBe("de");
    stubBrowserLanguages(["en-US"]);
    expect(language.resolveLanguage("system")).toBe("en");
  });
});

describe("stored choice", () => {
  it.each([
    ["de", "de"],
    ["en", "en"],
    ["system", "system"],
    ["EN", undefined],
    ["", undefined],
  ] as const)("the stored value %j reads as %s", (stored, expected) => {
    vi.stubGlobal("localStorage", memoryStorage({ "tavik.language": stored }));
    expect(language.readLanguageChoice()).toBe(expected);
  });

  it("treats a storage that cannot be used as no choice and ignores failed writes", () => {
    const broken = memoryStorage();
    broken.getItem = () => {
      throw new DOMException("blocked", "SecurityError");
    };
    broken.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    vi.stubGlobal("localStorage", broken);
    expect(language.readLanguageChoice()).toBeUndefined();
    expect(() => language.storeLanguageChoice("en")).not.toThrow();
    vi.stubGlobal("localStorage", undefined);
    expect(language.readLanguageChoice()).toBeUndefined();
  });

  it("stores the choice itself, so that system stays system", () => {
    const storage = memoryStorage();
    vi.stubGlobal("localStorage", storage);
    language.storeLanguageChoice("system");
    expect(storage.getItem("tavik.language")).toBe("system");
  });

  it.each([
    [{ "tavik.language": "en" }, ["de-DE"], "en"],
    [{ "tavik.language": "system" }, ["de-DE"], "de"],
    [{ "tavik.language": "EN" }, ["de-DE"], "de"],
    [{}, ["fr-FR"], "en"],
  ] as const)("a page that starts with %j and browser %j speaks %s", async (stored, browser, expected) => {
    vi.stubGlobal("localStorage", memoryStorage(stored));
    stubBrowserLanguages([...browser]);
    vi.resetModules();
    const fresh = await import("./language");
    expect(fresh.currentLanguage()).toBe(expected);
  });
});

describe("setLanguage", () => {
  beforeEach(() => {
    vi.stubGlobal("document", { documentElement: { lang: "" } });
  });

  it("sets the document language every time but tells listeners only about changes", () => {
    const heard: string[] = [];
    const stop = language.onLanguageChange((lang) => heard.push(lang));
    language.setLanguage("de");
    expect(document.documentElement.lang).toBe("de");
    expect(heard).toEqual([]);

    language.setLanguage("en");
    language.setLanguage("en");
    expect(heard).toEqual(["en"]);
    expect(language.currentLanguage()).toBe("en");

    stop();
    language.setLanguage("de");
    expect(heard).toEqual(["en"]);
  });

  it("picks texts, tables and counts in the language current when they are read", () => {
    const table = language.localizedTable({ idle: { de: "Bereit", en: "Ready" } });
    const files = [{ de: "Datei", en: "file" }, { de: "Dateien", en: "files" }] as const;
    expect([table.idle, language.countLabel(1, ...files), language.countLabel(3, ...files)]).toEqual([
      "Bereit",
      "1 Datei",
      "3 Dateien",
    ]);
    language.setLanguage("en");
    expect([table.idle, language.countLabel(0, ...files), language.pickText({ de: "Ja", en: "Yes" })]).toEqual([
      "Ready",
      "0 files",
      "Yes",
    ]);
    expect(Object.isFrozen(table)).toBe(true);
  });
});

describe("formats", () => {
  const now = new Date("2026-03-10T12:00:00Z");
  const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
  const s = 1000;
  const min = 60 * s;
  const h = 60 * min;

  it.each([
    [29 * s, "gerade eben", "just now"],
    [30 * s, "vor 1 Min.", "1 min ago"],
    [90 * s, "vor 2 Min.", "2 min ago"],
    [59 * min + 29 * s, "vor 59 Min.", "59 min ago"],
    [59 * min + 30 * s, "vor 1 Std.", "1 h ago"],
    [23 * h + 40 * min, "gestern", "yesterday"],
    [36 * h, "vor 2 Tagen", "2 days ago"],
    [-5 * h, "gerade eben", "just now"],
  ])("%d ms ago reads %s / %s", (ms, de, en) => {
    language.setLanguage("de");
    expect(language.formatRelative(ago(ms), now)).toBe(de);
    language.setLanguage("en");
    expect(language.formatRelative(ago(ms), now)).toBe(en);
  });

  it("formats numbers, dates and times by the current language", () => {
    const moment = new Date(2026, 2, 9, 7, 5);
    language.setLanguage("de");
    expect([language.formatNumber(12345.5), language.formatDate(moment), language.formatTime(moment)]).toEqual([
      "12.345,5",
      "9. März 2026",
      "07:05",
    ]);
    language.setLanguage("en");
    expect([language.formatNumber(12345.5), language.formatDate(moment), language.formatTime(moment)]).toEqual([
      "12,345.5",
      "March 9, 2026",
      "07:05 AM",
    ]);
    expect(language.formatDate("2026-03-09T12:00:00", { month: "long" }, "de")).toBe("März");
    expect(language.localeTag("de")).toBe("de-DE");
  });

  it("gives an empty text for times it cannot read instead of failing", () => {
    expect([language.formatDate("not a date"), language.formatTime("x"), language.formatRelative("soon")]).toEqual([
      "",
      "",
      "",
    ]);
  });
});
