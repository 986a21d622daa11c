import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { describe, expect, it } from "vitest";

import { exportFileName, MAX_EXPORT_NAME_BYTES, resultFileName } from "./names";

const CJK = "漢".repeat(120);
const EMOJI = "🎉".repeat(60);
const LONG = `${"Zusammenfassung ".repeat(12)}Ende`.slice(0, 200);

describe("exportFileName", () => {
  it.each([
    ["CON", "pdf", "de", "Tavik-CON.pdf"],
    ["com1.backup", "docx", "de", "Tavik-com1.backup.docx"],
    ["lpt9", "md", "de", "Tavik-lpt9.md"],
    ["Console", "docx", "de", "Console.docx"],
    ["Bericht: Q1/Q2?", "pdf", "de", "Bericht Q1Q2.pdf"],
    ["???", "md", "de", "Tavik-Dokument.md"],
    ["???", "md", "en", "Tavik document.md"],
    ["Notizen...  ", "md", "de", "Notizen.md"],
    [".env", "md", "de", "env.md"],
    [" . .versteckt", "md", "de", "versteckt.md"],
    ["Cafe\u0301", "md", "de", "Café.md"],
    ["Tab\tund\u0001Steuer", "md", "de", "TabundSteuer.md"],
    ["a\uD800b", "md", "de", "a\uFFFDb.md"],
    ["🎉🎉", "md", "de", "🎉🎉.md"],
    [`${"a".repeat(119)} b`, "md", "de", `${"a".repeat(119)}.md`],
    [LONG, "pdf", "de", `${[...LONG].slice(0, 120).join("").trim()}.pdf`],
    [CJK, "docx", "de", `${"漢".repeat(58)}.docx`],
    [EMOJI, "pdf", "de", `${"🎉".repeat(44)}.pdf`],
  ] as const)("%j as %s (%s)", (title, extension, language, expected) => {
    expect(exportFileName(title, extension, language)).toBe(expected);
  });
});

describe("resultFileName", () => {
  it.each([
    ["Bericht: Q1/Q2?", "pdf", "de", "Bericht Q1 Q2.pdf"],
    ["???", "md", "de", "Tavik-Ergebnis.md"],
    ["???", "md", "en", "Tavik result.md"],
    ["  viel   Raum\n\tda ", "docx", "de", "viel Raum da.docx"],
    [".env", "md", "de", "env.md"],
    ["CON", "pdf", "de", "CON.pdf"],
    [LONG, "md", "de", `${LONG.slice(0, 80).trim()}.md`],
    [CJK, "md", "de", `${"漢".repeat(59)}.md`],
    ["a\uDC00", "csv", "de", "a\uFFFD.csv"],
  ] as const)("%j as %s (%s)", (title, format, language, expected) => {
    expect(resultFileName(title, format, language)).toBe(expected);
  });
});

// The desktop program's tests run every name in this file through its own check of export names.
const NAMES_FILE = fileURLToPath(new URL("../../../desktop/tests/files/export_names.txt", import.meta.url));
const NAME_TITLES = [
  "CON", "com1.backup", "Console", "Bericht: Q1/Q2?", "???", ".env", "..", " ", "", "Bericht.", "nul.", "a\uD800b", "🎉🎉",
  "👩‍👩‍👧‍👦", "Über Äpfel – Lernzettel", "x".repeat(300), CJK, EMOJI, `${"ä".repeat(100)}`, "a/b\\c:d*e?f\"g<h>i|j",
  "\u0000\u0001\u001F", "Ende. ", LONG,
];

function producedNames(): string[] {
  const names: string[] = [];
  for (const title of NAME_TITLES) {
    for (const extension of ["md", "docx", "pdf", "xlsx", "csv"]) {
      for (const language of ["de", "en"] as const) {
        names.push(exportFileName(title, extension, language), resultFileName(title, extension, language));
      }
    }
  }
  return [...new Set(names)];
}

describe("produced names", () => {
  it("all pass the desktop program's rules: 1–180 UTF-8 bytes, no leading dot, no trailing dot or blank, no separators", () => {
    for (const name of producedNames()) {
      const bytes = new TextEncoder().encode(name).length;
      expect(bytes, name).toBeGreaterThan(0);
      expect(bytes, name).toBeLessThanOrEqual(MAX_EXPORT_NAME_BYTES);
      expect(name, name).not.toMatch(/^\.|[. ]$|[/\\:\0]/);
      expect(name, name).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
    }
  });

  // UPDATE_EXPORT_NAMES=1 rewrites the file after a deliberate change of the rules.
  it("are the names the desktop program's test checks", () => {
    if (process.env.UPDATE_EXPORT_NAMES === "1") writeFileSync(NAMES_FILE, `${producedNames().join("\n")}\n`);
    expect(readFileSync(NAMES_FILE, "utf8")).toBe(`${producedNames().join("\n")}\n`);
  });
});
