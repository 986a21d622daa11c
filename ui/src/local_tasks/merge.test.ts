import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { PDFDocument, StandardFonts } from "pdf-lib";
import { beforeEach, describe, expect, it } from "vitest";

import { inspectPdf } from "../pdf_export/testing/pdf_tools";
import { setLanguage } from "../shell/language";
import { mergePdfs } from "./merge";

beforeEach(() => setLanguage("de"));

// A PDF whose pages have the given widths and carry a line of text each, so order and content can be seen.
async function pdfWithPages(label: string, widths: number[]): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  const font = await document.embedFont(StandardFonts.Helvetica);
  widths.forEach((width, index) => {
    document.addPage([width, 200]).drawText(`${label} ${index + 1}`, { x: 10, y: 100, size: 12, font });
  });
  return document.save();
}

// The same file encrypted by qpdf: with a user password, or with only an owner password (opens without one).
function encrypted(bytes: Uint8Array, userPassword: string): Uint8Array {
  const folder = mkdtempSync(join(tmpdir(), "tavik-merge-"));
  try {
    writeFileSync(join(folder, "in.pdf"), bytes);
    execFileSync("qpdf", ["--encrypt", userPassword, "owner-secret", "256", "--", join(folder, "in.pdf"), join(folder, "out.pdf")]);
    return new Uint8Array(readFileSync(join(folder, "out.pdf")));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe("mergePdfs", () => {
  it("appends every page of every input in the inputs' order", async () => {
    const first = await pdfWithPages("Erstes", [300, 310]);
    const second = await pdfWithPages("Zweites", [320]);
    const third = await pdfWithPages("Drittes", [330, 340]);
    const file = await mergePdfs([
      { name: "b.pdf", bytes: second },
      { name: "a.pdf", bytes: first },
      { name: "c.pdf", bytes: third },
    ]);
    expect(file.name).toBe("Zusammengefügt.pdf");
    expect(file.mime).toBe("application/pdf");
    const merged = await PDFDocument.load(file.bytes, { updateMetadata: false });
    expect(merged.getPages().map((page) => page.getWidth())).toEqual([320, 300, 310, 330, 340]);
    expect(merged.getProducer()).toBe("Tavik");
    expect(merged.getCreator()).toBe("Tavik");
    const report = inspectPdf(file.bytes);
    expect(report.qpdf).toContain("No syntax or stream encoding errors");
    expect(report.pageTexts.map((text) => text.trim())).toEqual(["Zweites 1", "Erstes 1", "Erstes 2", "Drittes 1", "Drittes 2"]);
  });

  it("names the English result and keeps the inputs unchanged", async () => {
    setLanguage("en");
    const first = await pdfWithPages("A", [300]);
    const copy = first.slice();
    const file = await mergePdfs([{ name: "a.pdf", bytes: first }, { name: "a2.pdf", bytes: first }]);
    expect(file.name).toBe("Merged.pdf");
    expect((await PDFDocument.load(file.bytes)).getPageCount()).toBe(2);
    expect(first).toEqual(copy);
  });

  it("needs at least two PDFs", async () => {
    const one = await pdfWithPages("A", [300]);
    await expect(mergePdfs([])).rejects.toThrow("Zum Zusammenfügen braucht Tavik mindestens zwei PDFs.");
    setLanguage("en");
    await expect(mergePdfs([{ name: "a.pdf", bytes: one }])).rejects.toThrow("To merge, Tavik needs at least two PDFs.");
  });

  it("refuses protected and damaged inputs by name", async () => {
    const plain = await pdfWithPages("A", [300, 300]);
    const cases: [string, Uint8Array][] = [
      ["Geheim.pdf", encrypted(plain, "user-secret")],
      ["Nur Besitzer.pdf", encrypted(plain, "")],
      ["Kaputt.pdf", new TextEncoder().encode("this is not a PDF at all")],
    ];
    for (const [name, bytes] of cases) {
      await expect(mergePdfs([{ name: "gut.pdf", bytes: plain }, { name, bytes }])).rejects.toThrow(
        `„${name}“ ist geschützt oder beschädigt und kann nicht zusammengefügt werden.`,
      );
    }
    setLanguage("en");
    await expect(mergePdfs([{ name: "Geheim.pdf", bytes: cases[0]![1] }, { name: "gut.pdf", bytes: plain }])).rejects.toThrow(
      "“Geheim.pdf” is protected or damaged and can't be merged.",
    );
  });

  it("stops with an abort error when the request is cancelled", async () => {
    const plain = await pdfWithPages("A", [300]);
    const inputs = [{ name: "a.pdf", bytes: plain }, { name: "b.pdf", bytes: plain }];
    const before = new AbortController();
    before.abort();
    await expect(mergePdfs(inputs, before.signal)).rejects.toMatchObject({ name: "AbortError", message: "Abgebrochen" });
    // Cancelled after the merge started: the check before the first input sees it.
    const during = new AbortController();
    const running = mergePdfs(inputs, during.signal);
    during.abort();
    await expect(running).rejects.toMatchObject({ name: "AbortError", message: "Abgebrochen" });
  });
});
