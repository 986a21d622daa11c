import { describe, expect, it } from "vitest";

import { openCitation } from "./texts";

describe("openCitation", () => {
  it.each([
    ["S3 · Skript.pdf · S. 1", 1, "Quelle öffnen: S3 · Skript.pdf, Seite 1", "Open source: S3 · Skript.pdf, page 1"],
    ["S2 · Notes.pdf · p. 4", 4, "Quelle öffnen: S2 · Notes.pdf, Seite 4", "Open source: S2 · Notes.pdf, page 4"],
    ["S1 · Notizen.md", undefined, "Quelle öffnen: S1 · Notizen.md", "Open source: S1 · Notizen.md"],
  ])("names the page of %j once", (label, page, de, en) => {
    expect(openCitation(label, page)).toEqual({ de, en });
  });
});
