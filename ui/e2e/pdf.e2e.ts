// PDF sources in the built page under the production policy: text import of a LibreOffice PDF and of its scan,
// the refusals of bad files, and local text recognition of the scan with the bundled engine and models.

import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { useBrowserSession, type Session } from "./support/browser";
import { readPreviewText, writePreviewText } from "./support/preview_store";
import { builtChunk, makePdfFixtures, wordShare, type PdfFixtures } from "./support/pdf_fixtures";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

// Loads a built chunk into the page as the page itself would (a string, so that the test runner does not
// rewrite the import) and keeps its exports under the given name.
async function loadChunk(source: string, name: string): Promise<void> {
  await page.evaluate(
    `import(${JSON.stringify(builtChunk(source))}).then((m) => { (globalThis.__chunks ??= {})[${JSON.stringify(name)}] = m; })`,
  );
}

let dir: string;
let files: PdfFixtures;
let page: Page;
const outside: string[] = [];

beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), "tavik-pdf-"));
  files = await makePdfFixtures(dir);
  page = await session.openPage();
  await loadChunk("src/pdf/import.ts", "pdf");
  await loadChunk("src/pdf/recognition.ts", "ocr");
  page.on("request", (request) => {
    if (!request.url().startsWith(session.origin) && !/^(data|blob):/.test(request.url())) outside.push(request.url());
  });
}, 180_000);

afterAll(async () => {
  expect(outside).toEqual([]);
  await rm(dir, { recursive: true, force: true });
});

interface ImportOutcome {
  ok: boolean;
  error?: string;
  pages?: { number: number; text: string }[];
  text?: string;
  scope?: { de: string; en: string };
  operations?: string[];
  scanPages?: number[];
  warnings?: { de: string; en: string }[];
  pdfBytesEqual?: boolean;
  inputIntact?: boolean;
}

// Imports a file in the page; reports whether the returned PDF bytes equal the file and the caller's array
// still holds every byte afterwards.
async function importInPage(path: string): Promise<ImportOutcome> {
  const base64 = (await readFile(path)).toString("base64");
  return page.evaluate(
    async ({ base64 }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const original = bytes.slice();
      const same = (a: Uint8Array) => a.length === original.length && a.every((b, i) => b === original[i]);
      const module = (globalThis as unknown as { __chunks: Record<string, any> }).__chunks.pdf;
      try {
        const result = await module.importPdf(bytes);
        const { pdfBytes, ...rest } = result;
        return { ok: true, ...rest, pdfBytesEqual: same(pdfBytes), inputIntact: same(bytes) };
      } catch (error) {
        return { ok: false, error: String((error as Error).message), inputIntact: same(bytes) };
      }
    },
    { base64 },
  );
}

describe("PDF import in the page", () => {
  it("reads every page of a LibreOffice PDF with its German marker and keeps the bytes", async () => {
    const result = await importInPage(files.text);
    expect(result.ok).toBe(true);
    expect(result.pdfBytesEqual).toBe(true);
    expect(result.inputIntact).toBe(true);
    expect(result.pages?.map((p) => p.number)).toEqual([1, 2, 3]);
    result.pages!.forEach((p, i) => expect(wordShare(files.referencePages[i]!, p.text)).toBeGreaterThanOrEqual(0.95));
    expect(result.pages![0]!.text).toContain("Prüfungswoche");
    expect(result.text!.startsWith("[Seite 1]\nLernplan")).toBe(true);
    expect(result.text).toContain("\n\n[Seite 2]\nReading notes");
    expect(result.scanPages).toEqual([]);
    expect(result.warnings).toEqual([]);
    expect(result.scope?.en).toBe("3 pages captured locally; text read page by page");
    expect(result.operations).toEqual(["preview", "extract", "ask", "export"]);
  });

  it("takes the scan (one page JPEG 2000) as scan pages only, with the warning and without ask", async () => {
    const result = await importInPage(files.scan);
    expect(result.ok).toBe(true);
    expect(result.pdfBytesEqual).toBe(true);
    expect(result.scanPages).toEqual([1, 2, 3]);
    expect(result.scope).toEqual({
      de: "3 Seite(n) lokal erfasst; 3 Seite(n) benötigen möglicherweise OCR",
      en: "3 pages captured locally; 3 pages may need OCR",
    });
    expect(result.warnings?.[0]?.de).toBe(
      "3 Seite(n) enthalten kaum auslesbaren Text und können Scans, Bilder oder leere Seiten sein. OCR wurde nicht ausgeführt.",
    );
    expect(result.operations).toEqual(["preview", "export"]);
  });

  it.each([
    ["a text file", "notPdf", "The file does not have a valid PDF signature."],
    ["a password-protected PDF", "locked", "This PDF is password-protected. Please import an unlocked copy."],
    ["a PDF of 501 pages", "manyPages", "The PDF exceeds 500 pages. Please import selected pages."],
    // The parser's own message ("Invalid PDF structure.") is never shown: the page names the fault in its words.
    ["a PDF without any readable structure", "damaged", "The PDF is damaged or can't be read."],
  ] as const)("refuses %s", async (_name, file, message) => {
    const result = await importInPage(files[file]);
    expect(result).toMatchObject({ ok: false, error: message, inputIntact: true });
  });
});

describe("local text recognition in the page", () => {
  it(
    "recognises the scan with the bundled engine and models",
    async () => {
      const base64 = (await readFile(files.scan)).toString("base64");
      const outcome = await page.evaluate(
        async ({ base64 }) => {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const module = (globalThis as unknown as { __chunks: Record<string, any> }).__chunks.ocr;
          const steps: string[] = [];
          const results = await module.recognizePdfPages(bytes, [1, 2, 3], "8e0f3c1a-2b4d-4e6f-8a9b-0c1d2e3f4a5b", (done: number, total: number) =>
            steps.push(`${done}/${total}`),
          );
          return { results, steps, intact: bytes.length };
        },
        { base64 },
      );
      expect(outcome.steps).toEqual(["0/3", "1/3", "2/3", "3/3"]);
      expect(outcome.intact).toBeGreaterThan(0);
      const reference = files.referencePages.join("\n");
      const recognised = outcome.results.map((r: { text: string }) => r.text).join("\n");
      expect(wordShare(reference, recognised)).toBeGreaterThanOrEqual(0.9);
      for (const [index, result] of outcome.results.entries()) {
        expect(result).toMatchObject({ pageNumber: index + 1, method: "local-ocr", languages: ["deu", "eng"], uncertain: true });
        expect(result.confidence).toBeGreaterThan(50);
      }
    },
    240_000,
  );

  it("refuses a picture whose header announces more than 120 million pixels without decoding it", async () => {
    const message = await page.evaluate(async () => {
      const header = new Uint8Array(33);
      header.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
      new DataView(header.buffer).setUint32(16, 20_000);
      new DataView(header.buffer).setUint32(20, 20_000);
      const module = (globalThis as unknown as { __chunks: Record<string, any> }).__chunks.ocr;
      return module.recognizeImage(header, "picture-1").then(
        () => "recognised",
        (error: Error) => error.message,
      );
    });
    expect(message).toBe("The image couldn't be prepared.");
  });
});

// pdf.js opens a file in its own worker, which takes a while on a busy machine.
const SLOW = { timeout: 120_000, interval: 100 };

describe("PDF page viewer in the source preview", () => {
  it("opens a citation at its page with the passage highlighted, and the stored PDF stays whole", async () => {
    const { emptyWorkspace, parseWorkspace, serializeWorkspace } = await import("../src/workspace/record");
    const bytes = new Uint8Array(await readFile(files.text));
    const imported = await importInPage(files.text);
    const sourceId = "5a1c2e3f-4b5d-4c6e-8f70-8192a3b4c5d6";
    const documentId = "6b2d3f40-5c6e-4d7f-9a81-92a3b4c5d6e7";
    const quote = "Ice cores from Greenland preserve tiny bubbles";
    const record = {
      ...emptyWorkspace(),
      sources: [
        {
          context: {
            id: sourceId,
            kind: "pdf" as const,
            name: "notes.pdf",
            capturedAt: "2026-12-13T10:00:00.000Z",
            hash: "a".repeat(64),
            scope: imported.scope!.en,
            text: imported.text!,
            selected: true,
            pages: imported.pages!,
            operations: imported.operations! as ("preview" | "extract" | "ask" | "export")[],
          },
          storedAt: "2026-12-13T10:00:00.000Z",
          warnings: [],
          pdf: bytes,
          scanPages: [],
        },
      ],
      documents: [
        {
          id: documentId,
          title: "Klimageschichte",
          blocks: [{ type: "paragraph" as const, text: "Eisbohrkerne bewahren alte Luft [1]." }],
          sourceRefs: [{ contextId: sourceId, hash: "a".repeat(64), label: "notes.pdf", quote, page: 2 }],
          createdAt: "2026-12-13T10:05:00.000Z",
          updatedAt: "2026-12-13T10:05:00.000Z",
        },
      ],
      resultIds: [documentId],
    };
    const viewerPage = await session.openPage();
    await writePreviewText(viewerPage, serializeWorkspace(record));
    await viewerPage.reload();
    await viewerPage.getByRole("button", { name: "Klimageschichte" }).click();

    const openCitation = viewerPage.getByRole("button", { name: "Open source: notes.pdf, page 2" });
    for (const round of [1, 2]) {
      await openCitation.click();
      const dialog = viewerPage.getByRole("dialog", { name: "Source preview" });
      await expect.poll(() => dialog.getByTestId("pdf-page-counter").textContent(), SLOW).toBe("Page 2 / 3");
      await dialog.getByText("Rendering page …").waitFor({ state: "detached" });
      const canvas = dialog.getByLabel("PDF page 2");
      const drawn = await canvas.evaluate((element) => {
        const c = element as HTMLCanvasElement;
        const data = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
        let dark = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i]! < 128) dark += 1;
        return { width: c.width, height: c.height, dark };
      });
      expect(drawn.width).toBeGreaterThan(700);
      expect(drawn.dark).toBeGreaterThan(1000);
      await expect.poll(() => dialog.getByTestId("pdf-quote").locator("mark").textContent(), SLOW).toBe(quote);
      if (round === 1) {
        await dialog.getByText("Text on this page").click();
        await expect
          .poll(async () => (await dialog.getByTestId("pdf-page-text").locator("mark").textContent())?.replace(/\s+/g, " "), SLOW)
          .toBe(quote);
        await dialog.getByRole("button", { name: "Previous page" }).click();
        await expect.poll(() => dialog.getByTestId("pdf-page-counter").textContent(), SLOW).toBe("Page 1 / 3");
        await dialog.getByRole("button", { name: "Next page" }).click();
        await dialog.getByText("Rendering page …").waitFor({ state: "detached" });
        await session.screenshot(viewerPage, "pdf-viewer-page-2.png");
      }
      await dialog.getByRole("button", { name: "Close" }).click();
      await dialog.waitFor({ state: "detached" });
    }

    // A change saves the whole record again: the PDF the viewer drew twice is stored with every byte.
    const before = await readPreviewText(viewerPage);
    await viewerPage.keyboard.press("Escape");
    await viewerPage.getByTestId("composer").fill("Was bewahren Eisbohrkerne?");
    await expect.poll(async () => (await readPreviewText(viewerPage)) !== before, SLOW).toBe(true);
    const stored = parseWorkspace((await readPreviewText(viewerPage))!);
    expect(Buffer.from(stored.sources[0]!.pdf!).equals(Buffer.from(bytes))).toBe(true);
    await viewerPage.close();
  }, 600_000);
});

describe("PDF files added through the intake", () => {
  it("adds the text PDF and its scan as sources with their bytes, and shows the scan's pages without a text layer", async () => {
    const { emptyWorkspace, parseWorkspace, serializeWorkspace } = await import("../src/workspace/record");
    const intakePage = await session.openPage();
    await writePreviewText(intakePage, serializeWorkspace(emptyWorkspace()));
    await intakePage.reload();
    await intakePage.getByTestId("composer").waitFor();
    await intakePage.getByTestId("file-input").setInputFiles([files.text, files.scan]);
    const list = intakePage.getByTestId("source-list");
    await expect.poll(() => list.getByTestId("source").count(), SLOW).toBe(2);
    const scanEntry = list.getByTestId("source").filter({ hasText: "scan.pdf" });
    await expect.poll(() => scanEntry.textContent(), SLOW).toContain("3 pages captured locally; 3 pages may need OCR");
    expect(await scanEntry.textContent()).toContain(
      "3 pages contain almost no extractable text and may be scans, images or blank pages. OCR has not been run.",
    );
    const textEntry = list.getByTestId("source").filter({ hasText: "notes.pdf" });
    expect(await textEntry.textContent()).toContain("3 pages captured locally; text read page by page");

    // Stored: the file's bytes, the scan pages, and what each source offers.
    let stored: ReturnType<typeof parseWorkspace> | null = null;
    await expect
      .poll(async () => {
        const text = await readPreviewText(intakePage);
        stored = text === null ? null : parseWorkspace(text);
        return stored?.sources.length ?? 0;
      }, SLOW)
      .toBe(2);
    const byName = (name: string) => stored!.sources.find((source) => source.context.name === name)!;
    expect(Buffer.from(byName("notes.pdf").pdf!).equals(await readFile(files.text))).toBe(true);
    expect(Buffer.from(byName("scan.pdf").pdf!).equals(await readFile(files.scan))).toBe(true);
    expect(byName("scan.pdf").scanPages).toEqual([1, 2, 3]);
    expect(byName("scan.pdf").context.operations).toEqual(["preview", "export"]);
    expect(byName("notes.pdf").context.text.startsWith("[Seite 1]\n")).toBe(true);

    // The scan in the source preview: its page drawn, and no text layer yet.
    await scanEntry.getByRole("button", { name: "View" }).click();
    const dialog = intakePage.getByRole("dialog", { name: "Source preview" });
    await expect.poll(() => dialog.getByTestId("pdf-page-counter").textContent(), SLOW).toBe("Page 1 / 3");
    await dialog.getByText("Rendering page …").waitFor({ state: "detached", timeout: 120_000 });
    await dialog.getByText("Text on this page").click();
    await dialog.getByText(/^This page has no text layer yet\. When you use the file in a task/).waitFor();
    await session.screenshot(intakePage, "pdf-scan-preview.png");
    await intakePage.close();
  }, 600_000);
});
