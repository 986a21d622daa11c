// Producing Office files, next to the command-line converters on the same content:
//   - the Word export of a document of about 100 pages (Inter embedded), next to `pandoc -t docx` of the same
//     Markdown (target: at most 2x);
//   - the Excel export of 10,000 x 20 cells with a chart, next to `soffice --headless --convert-to xlsx` of the
//     same data as CSV (target: at most 1.5x).
// Each side runs ROUNDS times; the best time of each is compared. The producers run in Node here (the same
// engine as the document worker's).
//
// Run from ui/: npx vite-node bench/office_export.bench.ts
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import type { Cell, Workbook } from "../src/documents/context";
import { createDocument } from "../src/documents/create";
import { produceDocx } from "../src/docx_export/produce";
import { interFiles } from "../src/docx_export/testing/fixtures";
import { exportTable } from "../src/xlsx_export";

const ROUNDS = 3;
const work = mkdtempSync(join(tmpdir(), "tavik-export-bench-"));
const profile = `file://${join(work, "lo-profile")}`;

function run(command: string, args: string[]): void {
  const result = spawnSync(command, args, { stdio: ["ignore", "pipe", "pipe"], maxBuffer: 64 * 1024 * 1024 });
  if (result.status !== 0) throw new Error(`${command} failed: ${result.stderr?.toString()}`);
}

async function best(task: () => unknown): Promise<number> {
  const times: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = performance.now();
    await task();
    times.push(performance.now() - start);
  }
  return Math.min(...times);
}

const WORDS = "Licht Energie Zelle Wasser Zucker Blatt Membran Enzym Reaktion Stoffwechsel Pflanze Wurzel Boden Klima Ertrag".split(" ");
function sentence(seed: number, words: number): string {
  const picked = Array.from({ length: words }, (_, i) => WORDS[(seed * 7 + i * 3) % WORDS.length]!.toLowerCase());
  return `${picked[0]!.charAt(0).toUpperCase()}${picked.join(" ").slice(1)}.`;
}

// Fifty-five sections of about two pages (101 pages in LibreOffice): paragraphs, a list, a table.
function bookMarkdown(): string {
  const parts: string[] = [];
  for (let s = 1; s <= 55; s += 1) {
    parts.push(`## Abschnitt ${s}: Über die Photosynthese`);
    for (let p = 0; p < 5; p += 1) parts.push(Array.from({ length: 9 }, (_, i) => sentence(s * 31 + p * 7 + i, 14)).join(" "));
    parts.push(Array.from({ length: 5 }, (_, i) => `- ${sentence(s + i, 9)}`).join("\n"));
    const rows = Array.from({ length: 6 }, (_, r) => `| Probe ${r + 1} | ${(s * 13.7 + r).toFixed(1)} | ${(r * 2.5).toFixed(2)} | ${sentence(r + s, 3)} |`);
    parts.push(`| Probe | Menge | Anteil | Bemerkung |\n|---|---:|---:|---|\n${rows.join("\n")}`);
  }
  return parts.join("\n\n");
}

function bigWorkbook(): { workbook: Workbook; csv: string } {
  const header: Cell[] = Array.from({ length: 20 }, (_, c) => ({ type: "text", value: `Spalte ${c + 1}` }));
  const lines = [header.map((cell) => cell.value).join(",")];
  const rows: Cell[][] = [header];
  for (let r = 1; r < 10_000; r += 1) {
    const row: Cell[] = Array.from({ length: 20 }, (_, c) => ({ type: "number", value: Math.round(((r * 37 + c * 11) % 1000) * 10.25) / 10 }));
    row[0] = { type: "text", value: `Zeile ${r}` };
    rows.push(row);
    lines.push(row.map((cell) => String(cell.value)).join(","));
  }
  const labels = rows.slice(1, 9).map((row) => String(row[0]!.value));
  const values = rows.slice(1, 9).map((row) => row[1]!.value as number);
  const workbook: Workbook = {
    id: "0b5c2f3e-1f6a-4c1e-9c39-3d5f8c1b2a10",
    name: "Gross.xlsx",
    warnings: [],
    design: "tavik",
    sheets: [{ name: "Daten", rows }],
    charts: [{ sheet: "Daten", spec: { type: "bar", title: "Erste Zeilen", labels, series: [{ name: "Spalte 2", values }], items: [] } }],
  };
  return { workbook, csv: `${lines.join("\n")}\n` };
}

try {
  const markdown = bookMarkdown();
  const markdownPath = join(work, "book.md");
  writeFileSync(markdownPath, markdown);
  const document = createDocument("Photosynthese – ein langes Skript", markdown);
  const fonts = interFiles();

  const ours = await best(() => produceDocx(document, { loadFonts: async () => fonts }));
  const pandoc = await best(() => run("pandoc", ["-f", "markdown", "-t", "docx", "-o", join(work, "book.docx"), markdownPath]));
  console.log(`DOCX, ${markdown.length} characters of Markdown: ours ${ours.toFixed(0)} ms, pandoc ${pandoc.toFixed(0)} ms, ratio ${(ours / pandoc).toFixed(2)} (target <= 2)`);

  const { workbook, csv } = bigWorkbook();
  const csvPath = join(work, "gross.csv");
  writeFileSync(csvPath, csv);
  const table = await best(() => exportTable(workbook, "xlsx"));
  const soffice = await best(() => run("soffice", [`-env:UserInstallation=${profile}`, "--headless", "--norestore", "--convert-to", "xlsx", "--outdir", join(work, "out"), csvPath]));
  console.log(`XLSX, 10,000 x 20 cells with a chart: ours ${table.toFixed(0)} ms, soffice ${soffice.toFixed(0)} ms, ratio ${(table / soffice).toFixed(2)} (target <= 1.5)`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
