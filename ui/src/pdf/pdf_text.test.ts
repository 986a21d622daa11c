import { describe, expect, it } from "vitest";

import { joinPdfTextItems } from "./join";
import { hasPdfSignature, isScanPageText, pdfOperations, pdfSourceText } from "./import";
import { pdfScope, scanPagesWarning } from "./texts";

// A text item as pdf.js reads it: position in the transform, width and height in points.
const item = (str: string, x: number, y: number, width: number, extra: { height?: number; hasEOL?: boolean } = {}) => ({
  str,
  transform: [12, 0, 0, 12, x, y],
  width,
  height: extra.height ?? 12,
  hasEOL: extra.hasEOL ?? false,
});

describe("joining the text items of a page", () => {
  it.each([
    ["a gap between words becomes a space", [item("Hallo", 0, 700, 30), item("Welt", 35, 700, 24)], "Hallo Welt"],
    ["touching items stay one word", [item("Hal", 0, 700, 18), item("lo", 18.5, 700, 12)], "Hallo"],
    ["a jump in height starts a new line", [item("Zeile eins", 0, 700, 60), item("Zeile zwei", 0, 680, 60)], "Zeile eins\nZeile zwei"],
    ["a small baseline shift stays on the line", [item("x", 0, 700, 6), item("2", 7, 702, 6, { height: 8 })], "x 2"],
    ["an item that ends a line adds a break, no second one", [item("Ende", 0, 700, 24, { hasEOL: true }), item("Neu", 0, 680, 18)], "Ende\nNeu"],
    ["items with their own space get no extra one", [item("A ", 0, 700, 12), item("B", 30, 700, 6)], "A B"],
    ["marked content without text is skipped", [item("A", 0, 700, 6), { type: "beginMarkedContent" }, item("B", 10, 700, 6)], "A B"],
    ["the result is trimmed", [item("  ", 0, 700, 6), item("Text", 10, 700, 24, { hasEOL: true })], "Text"],
  ])("%s", (_name, items, expected) => {
    expect(joinPdfTextItems(items)).toBe(expected);
  });
});

describe("PDF source text", () => {
  it("checks the signature on the first five bytes", () => {
    const bytes = (text: string) => new TextEncoder().encode(text);
    expect(hasPdfSignature(bytes("%PDF-1.7\n"))).toBe(true);
    expect(hasPdfSignature(bytes("%PDF"))).toBe(false);
    expect(hasPdfSignature(bytes("PK\u0003\u0004"))).toBe(false);
    expect(hasPdfSignature(bytes(" %PDF-1.7"))).toBe(false);
  });

  it.each([
    ["seven letters with spaces", "a b c d e f g", true],
    ["eight letters", "abcdefgh", false],
    ["an empty page", "", true],
    ["white space only", " \n\t ", true],
  ])("a page with %s is a scan page: %s", (_name, text, scan) => {
    expect(isScanPageText(text)).toBe(scan);
  });

  it("marks every page with its German marker and separates pages by a blank line", () => {
    expect(pdfSourceText([{ number: 1, text: "Erste" }, { number: 2, text: "" }, { number: 3, text: "Third" }])).toBe(
      "[Seite 1]\nErste\n\n[Seite 2]\n\n\n[Seite 3]\nThird",
    );
  });

  it("offers ask and extract only when a page carries text", () => {
    expect(pdfOperations([{ number: 1, text: " " }, { number: 2, text: "x" }])).toEqual(["preview", "extract", "ask", "export"]);
    expect(pdfOperations([{ number: 1, text: " \n" }])).toEqual(["preview", "export"]);
  });

  it.each([
    [3, 0, "3 Seite(n) lokal erfasst; Text seitenweise ausgelesen", "3 pages captured locally; text read page by page"],
    [1, 1, "1 Seite(n) lokal erfasst; 1 Seite(n) benötigen möglicherweise OCR", "1 page captured locally; 1 page may need OCR"],
    [4, 2, "4 Seite(n) lokal erfasst; 2 Seite(n) benötigen möglicherweise OCR", "4 pages captured locally; 2 pages may need OCR"],
  ])("scope of %i pages with %i scan pages", (pages, scans, de, en) => {
    expect(pdfScope(pages, scans)).toEqual({ de, en });
  });

  it("words the scan warning for one and for several pages", () => {
    expect(scanPagesWarning(1).en).toBe(
      "1 page contains almost no extractable text and may be scans, images or blank pages. OCR has not been run.",
    );
    expect(scanPagesWarning(3).en.startsWith("3 pages contain almost")).toBe(true);
    expect(scanPagesWarning(3).de).toBe(
      "3 Seite(n) enthalten kaum auslesbaren Text und können Scans, Bilder oder leere Seiten sein. OCR wurde nicht ausgeführt.",
    );
  });
});
