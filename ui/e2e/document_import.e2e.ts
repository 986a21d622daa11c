// Adding Office, table and text files through the browser preview's file input: the document worker reads
// them, and each source's text is compared with what independent readers (pandoc, python-docx, openpyxl,
// Python's csv) find in the same file. Hostile files are refused with their texts and leave the stored
// workspace as it was.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { IMPORT_TEXTS } from "../src/importers/texts";
import { bombContent, docxFiles, hiddenEndRecord, patchEntry, withComment, wordParagraph, xlsxFiles, zip } from "../src/importers/testing/office_fixtures";
import { parseWorkspace } from "../src/workspace/record";
import { ARTIFACTS_DIR, useBrowserSession, type Session } from "./support/browser";
import { readPreviewText } from "./support/preview_store";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const OFFICE_FILES = fileURLToPath(new URL("./support/office_files.py", import.meta.url));
let dir = "";
let independent: Record<string, string> = {};
const MADE = ["Bericht.docx", "Protokoll.docx", "Noten.xlsx", "Messwerte.csv", "Notizen.md", "Zitate.txt"];

// LibreOffice starts twice on a fresh profile: this takes a while on a busy machine.
beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "tavik-import-e2e-"));
  execFileSync("/usr/bin/python3", [OFFICE_FILES, "make", dir], { stdio: "inherit", timeout: 600_000 });
  independent = JSON.parse(execFileSync("/usr/bin/python3", [OFFICE_FILES, "read", ...MADE.map((name) => join(dir, name))], { encoding: "utf8" }));
}, 660_000);
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const EMPTY = '{"version":1,"sources":[],"documents":[],"messages":[]}';

async function openPreview(): Promise<Page> {
  const page = await session.openPage();
  await page.evaluate(() => localStorage.setItem("tavik.language", "en"));
  await page.reload();
  await page.getByTestId("view-home").waitFor();
  return page;
}

// Lower-cased runs of letters and runs of digits, counted.
function words(text: string): Map<string, number> {
  const counts = new Map<string, number>();
  for (const [word] of text.toLowerCase().matchAll(/\p{L}+|\p{N}+/gu)) counts.set(word, (counts.get(word) ?? 0) + 1);
  return counts;
}

// The share of the reference's words (as a multiset) that the text holds.
function coverage(text: string, reference: string): number {
  const ours = words(text);
  let total = 0;
  let found = 0;
  for (const [word, count] of words(reference)) {
    total += count;
    found += Math.min(count, ours.get(word) ?? 0);
  }
  return total === 0 ? 0 : found / total;
}

const READ = ["preview", "extract", "ask", "export"];
const TABLE = [...READ, "calculate"];
const WORD_WARNING = IMPORT_TEXTS.wordImported.en;

// Every file starts a worker of its own, and the Office libraries are large: allow for a busy machine.
describe("document import (browser preview)", { timeout: 600_000 }, () => {
  it("reads Word, Excel, CSV, Markdown and UTF-16 text files into sources holding what independent readers find", async () => {
    const page = await openPreview();
    const requested: string[] = [];
    page.on("request", (request) => requested.push(new URL(request.url()).pathname));
    await page.getByTestId("file-input").setInputFiles(MADE.map((name) => join(dir, name)));
    await expect
      .poll(async () => parseWorkspace((await readPreviewText(page)) ?? EMPTY).sources.length, { timeout: 120_000 })
      .toBe(MADE.length);
    const sources = parseWorkspace((await readPreviewText(page))!).sources;
    const byName = new Map(sources.map((source) => [source.context.name, source]));

    const expected: Record<string, { kind: string; scope: string; operations: string[]; warnings: (w: string[]) => boolean }> = {
      "Bericht.docx": { kind: "document", scope: IMPORT_TEXTS.docxScope.en, operations: READ, warnings: (w) => w[0] === WORD_WARNING },
      "Protokoll.docx": { kind: "document", scope: IMPORT_TEXTS.docxScope.en, operations: READ, warnings: (w) => w[0] === WORD_WARNING },
      "Noten.xlsx": {
        kind: "table",
        scope: "2 sheets; typed cell values; no formula recalculation",
        operations: TABLE,
        warnings: (w) => w.length === 1 && /^10 formula cells contain only stored results\./.test(w[0]!),
      },
      "Messwerte.csv": { kind: "table", scope: "1 sheet; typed cell values", operations: TABLE, warnings: (w) => w.length === 0 },
      "Notizen.md": { kind: "text", scope: IMPORT_TEXTS.markdownScope.en, operations: READ, warnings: (w) => w.length === 0 },
      "Zitate.txt": { kind: "text", scope: IMPORT_TEXTS.textScope.en, operations: READ, warnings: (w) => w.length === 0 },
    };
    for (const name of MADE) {
      const source = byName.get(name)!;
      const want = expected[name]!;
      expect(source.context, name).toMatchObject({ kind: want.kind, scope: want.scope, operations: want.operations });
      expect(want.warnings(source.warnings), `${name}: ${JSON.stringify(source.warnings)}`).toBe(true);
      expect(coverage(source.context.text, independent[name]!), `${name}: ${source.context.text}`).toBeGreaterThanOrEqual(0.95);
    }
    const workbook = byName.get("Noten.xlsx")!;
    expect(workbook.context.text).toContain("Sheet “Intern” (hidden): 2 rows, 2 columns, 2 formulas");
    expect(workbook.context.text).toContain("1: Summe | 39");
    expect(byName.get("Messwerte.csv")!.context.text).toContain("2: 2024-03-01T00:00:00.000Z | Köln | 7.5 | bewölkt; windig");
    expect(byName.get("Zitate.txt")!.context.text).toBe("Wissen ist Macht.\n\nÜbung macht den Meister – und Geduld auch.\n");

    // One worker per file; each Office library fetched for its own format.
    expect(requested.filter((path) => /\/assets\/worker-[^/]*\.js$/.test(path)).length).toBeGreaterThanOrEqual(1);
    expect(requested.some((path) => /exceljs/i.test(path))).toBe(true);

    const list = page.getByTestId("source-list");
    await list.getByText("Noten.xlsx").waitFor();
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    await session.screenshot(page, "import-sources-en.png");
    await list.getByTestId("source").filter({ hasText: "Bericht.docx" }).screenshot({ path: join(ARTIFACTS_DIR, "import-docx-source-en.png") });
    await list.getByTestId("source").filter({ hasText: "Noten.xlsx" }).screenshot({ path: join(ARTIFACTS_DIR, "import-xlsx-source-en.png") });
    await page.close();
  });

  it("refuses hostile files with their texts and leaves the stored workspace byte-equal", async () => {
    const page = await openPreview();
    const count = parseWorkspace((await readPreviewText(page)) ?? EMPTY).sources.length;
    await page.getByTestId("file-input").setInputFiles({ name: "Basis.md", mimeType: "text/markdown", buffer: Buffer.from("# Basis\n\nText") });
    await expect.poll(async () => parseWorkspace((await readPreviewText(page)) ?? EMPTY).sources.length, { timeout: 120_000 }).toBe(count + 1);
    const before = await readPreviewText(page);

    const docx = docxFiles(wordParagraph("Hallo"));
    const goodDocx = zip(docx);
    const documentSize = Buffer.byteLength(docx["word/document.xml"] as string);
    const sheet = (data: string) => zip(xlsxFiles([{ name: "A", data }]));
    const csvRow = Array.from({ length: 101 }, (_, i) => `f${i}`).join(",");
    const damaged = IMPORT_TEXTS.damagedArchive.en;
    const hostile: [string, Uint8Array, string, string][] = [
      ["bomb.docx", zip({ ...docx, "word/media/big.bin": bombContent() }), "", IMPORT_TEXTS.archiveLimits.en],
      ["lying-size.docx", patchEntry(goodDocx, "word/document.xml", { size: documentSize - 10 }), "", damaged],
      ["comment-end-record.docx", withComment(goodDocx, hiddenEndRecord()), "", damaged],
      ["zip64.docx", patchEntry(goodDocx, "word/document.xml", { compressedSize: 0xffffffff }), "", damaged],
      ["encrypted.docx", patchEntry(goodDocx, "word/document.xml", { flags: 1 }), "", damaged],
      ["macros.docx", zip({ ...docx, "word/vbaProject.bin": "x" }), "", IMPORT_TEXTS.refusedContent.en],
      [
        "macro-types.docx",
        zip({ ...docx, "[Content_Types].xml": `<Types><Override ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/></Types>` }),
        "",
        IMPORT_TEXTS.macros.en,
      ],
      ["entities.docx", zip({ ...docx, "word/document.xml": `<!DOCTYPE d [<!ENTITY e SYSTEM "file:///etc/passwd">]><d>&e;</d>` }), "", IMPORT_TEXTS.externalEntities.en],
      ["dotdot.docx", zip({ ...docx, "word/../evil.xml": "<a/>" }), "", damaged],
      ["case-twins.docx", zip({ ...docx, "WORD/DOCUMENT.XML": "<a/>" }), "", damaged],
      ["wide.xlsx", sheet(`<row r="1"><c r="CW1"><v>1</v></c></row>`), "", IMPORT_TEXTS.cellLimits.en],
      ["long.xlsx", sheet(`<row r="10001"><c r="A10001"><v>1</v></c></row>`), "", IMPORT_TEXTS.rowIndex.en],
      ["wide.csv", Buffer.from(csvRow), "text/csv", IMPORT_TEXTS.csvCells.en],
      ["long.csv", Buffer.from("x\n".repeat(10_001)), "text/csv", IMPORT_TEXTS.csvRows.en],
      ["binary.txt", Uint8Array.from([0x61, 0xc3, 0x28, 0x62]), "text/plain", IMPORT_TEXTS.notText.en],
      ["report.txt", Buffer.from("%PDF-1.7"), "application/pdf", IMPORT_TEXTS.typeMismatch.en],
    ];

    const requested: string[] = [];
    page.on("request", (request) => requested.push(new URL(request.url()).pathname));
    for (const [name, bytes, mimeType, text] of hostile) {
      await page.getByTestId("file-input").setInputFiles({ name, mimeType, buffer: Buffer.from(bytes) });
      await expect.poll(() => page.getByTestId("notice").textContent(), { timeout: 120_000, message: name }).toContain(text);
      expect(await readPreviewText(page), name).toBe(before);
      await page.getByRole("button", { name: "Dismiss" }).click();
      await page.getByTestId("notice").waitFor({ state: "detached" });
    }
    // The spreadsheet library never came for the refused workbooks.
    expect(requested.filter((path) => /exceljs/i.test(path))).toEqual([]);
    await page.close();
  });
});
