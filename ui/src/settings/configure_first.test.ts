import { beforeEach, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { DEFAULT_SETTINGS } from "../workspace/record";
import { WORKSPACE_TEXTS } from "../workspace/texts";
import { configureThenStore, type ConfigureFirstContext } from "./configure_first";

beforeEach(() => setLanguage("en"));

function context(changes: Partial<ConfigureFirstContext> = {}) {
  const send = vi.fn<ConfigureFirstContext["send"]>(() => Promise.resolve(null));
  const store = vi.fn<ConfigureFirstContext["store"]>();
  const base: ConfigureFirstContext = { desktop: true, ready: true, settings: { ...DEFAULT_SETTINGS }, language: "de", send, store };
  return { ...base, ...changes, send: changes.send ?? send, store };
}

describe("settings the native side accepts before they are stored", () => {
  it("sends the whole settings with the change and the locale, then stores the change", async () => {
    const page = context();
    await configureThenStore(page, { shortcut: "CommandOrControl+Alt+K" });
    expect(page.send).toHaveBeenCalledWith({ ...DEFAULT_SETTINGS, shortcut: "CommandOrControl+Alt+K", locale: "de" });
    expect(page.store).toHaveBeenCalledWith({ shortcut: "CommandOrControl+Alt+K" });
  });

  it.each([
    ["a refused shortcut", context({ send: () => Promise.reject({ code: "SHORTCUT_UNAVAILABLE", message: "Der Shortcut ist bereits belegt." }) }), "SHORTCUT_UNAVAILABLE"],
    ["a page whose stored record could not be read", context({ ready: false }), WORKSPACE_TEXTS.savingPaused.en],
  ])("leaves the record unchanged after %s", async (_name, page, reason) => {
    await expect(configureThenStore(page, { shortcut: "Alt+J" })).rejects.toSatisfy((error: unknown) => JSON.stringify(error).includes(reason) || String(error).includes(reason));
    expect(page.store).not.toHaveBeenCalled();
  });

  it("goes on when only the shortcut is taken and this change is not the shortcut", async () => {
    const taken = () => Promise.reject({ code: "SHORTCUT_UNAVAILABLE", message: "Der Shortcut ist bereits belegt." });
    // The settings before a cloud fetch, and the cloud connection: the native side took them.
    await expect(configureThenStore(context({ send: taken }), {})).resolves.toBeUndefined();
    const connection = context({ send: taken });
    await configureThenStore(connection, { apiUrl: "https://api.example.org", shortcut: DEFAULT_SETTINGS.shortcut });
    expect(connection.store).toHaveBeenCalledWith({ apiUrl: "https://api.example.org", shortcut: DEFAULT_SETTINGS.shortcut });
    // Any other refusal still stops it.
    const refused = context({ send: () => Promise.reject({ code: "HTTPS_REQUIRED", message: "…" }) });
    await expect(configureThenStore(refused, { apiUrl: "http://api.example.org" })).rejects.toMatchObject({ code: "HTTPS_REQUIRED" });
    expect(refused.store).not.toHaveBeenCalled();
  });

  it("sends nothing after a failed first load, even for the settings before a cloud fetch", async () => {
    const page = context({ ready: false });
    await expect(configureThenStore(page, {})).rejects.toThrow(WORKSPACE_TEXTS.savingPaused.en);
    expect(page.send).not.toHaveBeenCalled();
  });

  it("stores at once in the browser preview and sends nothing", async () => {
    const page = context({ desktop: false, ready: false });
    await configureThenStore(page, { apiUrl: "https://api.example.org" });
    expect(page.send).not.toHaveBeenCalled();
    expect(page.store).toHaveBeenCalledWith({ apiUrl: "https://api.example.org" });
  });
});
