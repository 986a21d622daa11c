// Produced Word and Excel files as an independent office suite shows them: the built document worker makes the
// fixture document's DOCX and the fixture workbooks' XLSX in headless Chromium (fonts fetched from the shipped
// assets), LibreOffice turns them into PDF, and pdftotext must find their texts, charts included.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { fixtureDocument } from "../src/docx_export/testing/fixtures";
import { documentToWorkbook } from "../src/xlsx_export";
import { salesWorkbook } from "../src/xlsx_export/testing/fixtures";
import { useBrowserSession, type Session } from "./support/browser";
import { documentWorkerScript } from "./support/built_assets";

let session: Session;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));

let dir = "";
const files: Record<string, Uint8Array> = {};
const text: Record<string, string> = {};
// Blanks and line ends differ between renderings; compare runs of words.
const squeeze = (value: string) => value.replace(/[\s\u00A0\u2007\u2008]+/g, " ");

interface WorkerResult {
  ok: boolean;
  message?: string;
  name?: string;
  base64?: string;
}

/** One message to a fresh document worker of the built pages; the bytes come back as Base64. */
async function produceInWorker(message: Record<string, unknown>): Promise<{ name: string; bytes: Uint8Array }> {
  const script = documentWorkerScript();
  const page = await session.openPage();
  try {
    const result = await page.evaluate(
      ([url, data]) =>
        new Promise<WorkerResult>((resolve) => {
          const worker = new Worker(url!, { type: "module" });
          worker.onmessage = (event: MessageEvent<{ ok: boolean; message?: string; result?: { name: string; bytes: Uint8Array } }>) => {
            worker.terminate();
            const reply = event.data;
            if (!reply.ok || !reply.result) return resolve({ ok: false, message: reply.message ?? "" });
            const bytes = new Uint8Array(reply.result.bytes);
            let binary = "";
            for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            resolve({ ok: true, name: reply.result.name, base64: btoa(binary) });
          };
          worker.postMessage(JSON.parse(data!));
        }),
      [script, JSON.stringify(message)] as const,
    );
    if (!result.ok) throw new Error(result.message);
    return { name: result.name!, bytes: new Uint8Array(Buffer.from(result.base64!, "base64")) };
  } finally {
    await page.close();
  }
}

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "tavik-export-e2e-"));
  const made = [
    await produceInWorker({ operation: "document-export", document: fixtureDocument(), format: "docx", locale: "de" }),
    await produceInWorker({ operation: "table-export", workbook: salesWorkbook(), format: "xlsx", locale: "de" }),
    await produceInWorker({ operation: "table-export", workbook: { ...documentToWorkbook(fixtureDocument())!, name: "Aus-Dokument.xlsx" }, format: "xlsx", locale: "de" }),
  ];
  for (const { name, bytes } of made) {
    files[name] = bytes;
    writeFileSync(join(dir, name), bytes);
  }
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
}, 420_000);
afterAll(() => rmSync(dir, { recursive: true, force: true }));

describe("produced files in LibreOffice", () => {
  it("names the files and embeds the shipped Inter faces in the Word file", () => {
    expect(Object.keys(files).sort()).toEqual(["Aus-Dokument.xlsx", "Photosynthese – Lernzettel.docx", "Quartal.xlsx"]);
    const word = unzipSync(files["Photosynthese – Lernzettel.docx"]!);
    expect(Object.keys(word).filter((name) => name.endsWith(".odttf"))).toHaveLength(3);
    expect(strFromU8(word["word/fontTable.xml"]!)).toContain("<w:embedBold ");
    expect(session.problems).toEqual([]);
  });

  it("shows the Word document's texts, tables, key figures, cards, charts, sources and footer", () => {
    const page = text["Photosynthese – Lernzettel.docx"]!;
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
