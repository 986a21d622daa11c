// A German window in an English browser: every text an import shows is the German one, and an engine's own
// message never reaches the user.
import { describe, expect, it } from "vitest";

import { IMPORT_TEXTS } from "../src/importers/texts";
import { PDF_TEXTS } from "../src/pdf/texts";
import { docxFiles, wordParagraph, xlsxFiles, zip } from "../src/importers/testing/office_fixtures";
import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../src/workspace/record";
import { useBrowserSession, type Session } from "./support/browser";
import { readPreviewText, writePreviewText } from "./support/preview_store";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const EMPTY = '{"version":1,"sources":[],"documents":[],"messages":[]}';

describe("imports in a German window", () => {
  it("shows German warnings and failures, never a library's own message", async () => {
    const page = await session.openPage();
    await writePreviewText(page, serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, language: "de", onboarded: true } }));
    await page.evaluate(() => localStorage.setItem("tavik.language", "de"));
    await page.reload();
    await page.getByTestId("view-home").waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe("de");
    const sources = async () => parseWorkspace((await readPreviewText(page)) ?? EMPTY).sources;

    const workbook = zip(xlsxFiles([{ name: "A", data: `<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>` }]));
    const word = zip(docxFiles(wordParagraph("Hallo Welt")));
    await page.getByTestId("file-input").setInputFiles([
      { name: "Noten.xlsx", mimeType: "", buffer: Buffer.from(workbook) },
      { name: "Brief.docx", mimeType: "", buffer: Buffer.from(word) },
    ]);
    await expect.poll(async () => (await sources()).length, { timeout: 120_000 }).toBe(2);
    const warnings = Object.fromEntries((await sources()).map((source) => [source.context.name, source.warnings]));
    expect(warnings["Noten.xlsx"]).toEqual(["1 Formelzellen enthalten nur gespeicherte Ergebnisse. Sie können veraltet sein; Tavik berechnet sie nicht neu."]);
    expect(warnings["Brief.docx"]).toEqual([IMPORT_TEXTS.wordImported.de]);

    await page.getByTestId("file-input").setInputFiles({ name: "kaputt.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.7\nnothing else") });
    const notice = page.getByTestId("notice");
    await expect.poll(() => notice.textContent(), { timeout: 120_000 }).toContain(PDF_TEXTS.unreadable.de);
    expect(await notice.textContent()).not.toMatch(/Invalid PDF/i);
    await page.close();
  }, 600_000);
});
