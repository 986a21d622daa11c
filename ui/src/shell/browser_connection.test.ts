import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { browserConnectionOf } from "./browser_connection";
import { setLanguage } from "./language";

const PEER_CHECK =
  "Die lokale Browser-Verbindung bleibt geschlossen: Das System gibt nicht an, welchem Benutzer eine Verbindung gehört (die Socket-Diagnose des Kernels fehlt).";

describe("the browser connection from native_capabilities", () => {
  beforeEach(() => setLanguage("de"));
  afterEach(() => setLanguage("de"));

  it("is open, closed with the program's reason, or unknown", () => {
    const cases: Array<[unknown, ReturnType<typeof browserConnectionOf>]> = [
      [{ browser: true, browserError: null }, { open: true }],
      [{ browser: false, browserError: PEER_CHECK }, { open: false, reason: PEER_CHECK }],
      [{ browser: false, browserError: null }, { open: false, reason: "Browser-Verbindung geschlossen" }],
      [{ browser: false, browserError: " " }, { open: false, reason: "Browser-Verbindung geschlossen" }],
      [{ browser: "false", browserError: PEER_CHECK }, null],
      [{}, null],
      [null, null],
      ["browser", null],
    ];
    for (const [reply, expected] of cases) expect(browserConnectionOf(reply), JSON.stringify(reply)).toEqual(expected);
    setLanguage("en");
    expect(browserConnectionOf({ browser: false })).toEqual({ open: false, reason: "Browser connection closed" });
  });
});
