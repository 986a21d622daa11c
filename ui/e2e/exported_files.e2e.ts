// Produced Word and Excel files as an independent office suite shows them: LibreOffice turns the fixture
// document's DOCX and the fixture workbooks' XLSX into PDF, and pdftotext must find their texts, charts included.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../src/documents/language";
import { produceDocx } from "../src/docx_export/produce";
import { fixtureDocument, interFiles } from "../src/docx_export/testing/fixtures";
import { documentToWorkbook, exportTable } from "../src/xlsx_export";
import { salesWorkbook } from "../src/xlsx_export/testing/fixtures";

let dir = "";
const text: Record<string, string> = {};
// Blanks and line ends differ between renderings; compare runs of words.
const squeeze = (value: string) => value.replace(/[\s\u00A0\u2007\u2008]+/g, " ");

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "tavik-export-e2e-"));
  setInterfaceLanguageSource(() => "de");
  const files: Record<string, Uint8Array> = {
    "Lernzettel.docx": (await produceDocx(fixtureDocument(), { loadFonts: async () => interFiles() })).bytes,
    "Quartal.xlsx": (await exportTable(salesWorkbook(), "xlsx")).bytes,
    "Aus-Dokument.xlsx": (await exportTable(documentToWorkbook(fixtureDocument())!, "xlsx")).bytes,
  };
  setInterfaceLanguageSource(null);
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
  // One start of LibreOffice for all files, on a profile of its own.
  execFileSync(
    "soffice",
    [`-env:UserInstallation=file://${join(dir, "profile")}`, "--headless", "--norestore", "--convert-to", "pdf", "--outdir", dir, ...Object.keys(files).map((name) => join(dir, name))],
    { stdio: "ignore", timeout: 300_000 },
  );
  for (const name of Object.keys(files)) {
    const pdf = join(dir, name.replace(/\.\w+$/, ".pdf"));
    text[name] = squeeze(execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }));
    expect(readFileSync(pdf).subarray(0, 5).toString()).toBe("%PDF-");
  }
}, 360_000);
afterAll(() => rmSync(dir, { recursive: true, force: true }));

describe("produced files in LibreOffice", () => {
  it("shows the Word document's texts, tables, key figures, cards, charts, sources and footer", () => {
    const page = text["Lernzettel.docx"]!;
    for (const expected of [
      "Photosynthese – Lernzettel",
      "13. Dezember 2026",
      "Zusammenfassung für die Prüfung am Freitag",
      "Ökosysteme der Erde",
      "390.000",
      "Pflanzenarten",
      "Grundlagen",
      "6 CO2 + 6 H2O → C6H12O6 + 6 O2",
      "Grundsubstanz der Chloroplasten",
      "Merke",
      "1.250,5",
      "Summe",
      "Menge & <Ertrag>",
      "Rangfolge",
      "Verlauf",
      "Anteile",
      "Weizen",
      "Wo läuft die Lichtreaktion ab?",
      "Glukose und Sauerstoff",
      "Wiederholen",
      "Quellen",
      "Biologie Kapitel 3, Seite 12",
      "Tavik Photosynthese – Lernzettel",
    ]) {
      expect(page, expected).toContain(expected);
    }
    expect(page).not.toContain("[S1]");
  });

  it("shows the workbooks' cells, notes and charts", () => {
    const sales = text["Quartal.xlsx"]!;
    for (const expected of ["Umsatz (€)", "Jänner", "12,000.50", "Summe", "Hinweise & <Quellen>", "Achtung", "Erster Punkt", "Umsatz & <Kunden>", "Trend", "Anteile", "Rohdaten"]) {
      expect(sales, expected).toContain(expected);
    }
    const converted = text["Aus-Dokument.xlsx"]!;
    for (const expected of ["Messwerte", "Pflanze", "Mais", "1250.5", "Kennzahlen", "Wirkungsgrad", "Menge & <Ertrag>", "Frage", "Antwort"]) {
      expect(converted, expected).toContain(expected);
    }
  });
});
