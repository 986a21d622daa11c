import { inflateSync } from "node:zlib";

import { PDFArray, PDFDict, PDFDocument, PDFName, PDFRawStream, PDFRef, decodePDFRawStream } from "pdf-lib";
import { describe, expect, it } from "vitest";

import { embedUnicodeTrueType, TABULAR_OFFSET, toUnicodeCMap } from "./fonts";
import { interFile } from "./testing/font_files";
import { inspectPdf } from "./testing/pdf_tools";

const INVALID = "The local PDF font is not a valid static TrueType font.";

function tableOffset(bytes: Uint8Array, tag: string): { record: number; offset: number } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let i = 0; i < view.getUint16(4); i += 1) {
    const record = 12 + 16 * i;
    if (String.fromCharCode(...bytes.slice(record, record + 4)) === tag) return { record, offset: view.getUint32(record + 8) };
  }
  throw new Error(`no ${tag}`);
}

function patched(change: (bytes: Uint8Array, view: DataView) => void): Uint8Array {
  const bytes = interFile("400Regular").slice();
  change(bytes, new DataView(bytes.buffer));
  return bytes;
}

function renameTable(from: string, to: string): Uint8Array {
  return patched((bytes) => {
    const { record } = tableOffset(bytes, from);
    bytes.set([...to].map((c) => c.charCodeAt(0)), record);
  });
}

describe("font file check", () => {
  it.each([
    ["a truncated file", interFile("400Regular").slice(0, 4_000), INVALID],
    ["a file of 11 bytes", new Uint8Array(11), INVALID],
    ["CFF outlines (sfnt version OTTO)", patched((_, view) => view.setUint32(0, 0x4f54544f)), INVALID],
    ["a variable font (fvar table)", renameTable("gasp", "fvar"), INVALID],
    ["a missing glyf table", renameTable("glyf", "glyx"), INVALID],
    ["a table listed twice", renameTable("gasp", "cmap"), INVALID],
    [
      "fsType 0x0002 (restricted licence embedding)",
      patched((bytes, view) => view.setUint16(tableOffset(bytes, "OS/2").offset + 8, 0x0002)),
      "The PDF font does not permit full embedding.",
    ],
    [
      "fsType 0x0200 (bitmap embedding only)",
      patched((bytes, view) => view.setUint16(tableOffset(bytes, "OS/2").offset + 8, 0x0200)),
      "The PDF font does not permit full embedding.",
    ],
  ])("refuses %s", async (_, bytes, message) => {
    const document = await PDFDocument.create();
    await expect(embedUnicodeTrueType(document, bytes, "en")).rejects.toThrow(message);
  });

  it("accepts the shipped Inter files with their tabular digits", async () => {
    const document = await PDFDocument.create();
    for (const weight of ["400Regular", "500Medium", "600SemiBold"] as const) {
      const font = await embedUnicodeTrueType(document, interFile(weight), "en");
      expect(font.tabular).toBe(true);
      expect(font.characterSet.has(0xdf)).toBe(true);
      expect(font.characterSet.has(0x301)).toBe(false); // combining marks are not in the character set
    }
  });
});

describe("own glyph ids", () => {
  it("gives each grapheme cluster one id and refuses what needs shaping", async () => {
    const document = await PDFDocument.create();
    const embedded = await embedUnicodeTrueType(document, interFile("400Regular"), "en");
    // "a", "b", precomposed "é" (from e + combining acute) and "a" again: three ids after notdef.
    expect(embedded.font.encodeText("abe\u0301a").asString()).toBe("0001000200030001");
    expect(() => embedded.font.encodeText("\u0915\u094d")).toThrow("needs PDF text shaping that Tavik does not support");
    expect(() => embedded.font.encodeText("\u200f")).toThrow("needs PDF text shaping");
    expect(() => embedded.font.encodeText("中")).toThrow("The PDF font does not support the character “中”");
    await expect(document.embedFont(interFile("400Regular"), { subset: true }).then((font) => font.embed())).rejects.toThrow(
      "Tavik always embeds PDF fonts in full.",
    );
  });

  it("writes CIDToGIDMap, W and a ToUnicode map in which tabular digits are digits", async () => {
    const document = await PDFDocument.create();
    const embedded = await embedUnicodeTrueType(document, interFile("500Medium"), "en");
    const page = document.addPage([595.28, 841.89]);
    const tabular = [..."2024"].map((digit) => String.fromCharCode(TABULAR_OFFSET + digit.charCodeAt(0))).join("");
    page.drawText(`Größe ${tabular} ß`, { x: 50, y: 700, size: 12, font: embedded.font });
    await embedded.finalize();
    const bytes = await document.save();

    const context = document.context;
    const fontDict = context.lookup(embedded.font.ref) as PDFDict;
    const cidFont = context.lookup((context.lookup(fontDict.get(PDFName.of("DescendantFonts"))) as PDFArray).get(0)) as PDFDict;
    const map = decodePDFRawStream(context.lookup(cidFont.get(PDFName.of("CIDToGIDMap"))) as PDFRawStream).decode();
    // ids: G r ö ß e space 2 0 4 → nine ids after notdef, two bytes each
    expect(map.length).toBe(2 * 10);
    expect([map[0], map[1]]).toEqual([0, 0]);
    const widths = cidFont.get(PDFName.of("W")) as PDFArray;
    expect(widths.size()).toBe(2);
    expect((widths.get(1) as PDFArray).size()).toBe(10);
    const toUnicode = fontDict.get(PDFName.of("ToUnicode"));
    expect(toUnicode).toBeInstanceOf(PDFRef);
    const cmap = new TextDecoder().decode(decodePDFRawStream(context.lookup(toUnicode) as PDFRawStream).decode());
    expect(cmap).toContain("/CMapName /Tavik-Unicode def");
    expect(cmap).toContain("<0007> <0032>"); // the tabular "2" reads as "2"
    expect(cmap.split("beginbfchar")[1]).not.toContain("<0000>"); // notdef has no entry

    const report = inspectPdf(bytes);
    expect(report.qpdf).toContain("No syntax or stream encoding errors");
    expect(report.fonts).toMatch(/Inter-Medium\S*\s+CID TrueType\s+Identity-H\s+yes\s+no\s+yes/);
    expect(report.text).toContain("Größe 2024 ß");
    // The embedded stream is the whole font file.
    const descriptor = context.lookup(cidFont.get(PDFName.of("FontDescriptor"))) as PDFDict;
    const file = context.lookup(descriptor.get(PDFName.of("FontFile2"))) as PDFRawStream;
    expect(inflateSync(file.contents).equals(Buffer.from(interFile("500Medium")))).toBe(true);
  });

  it("splits ToUnicode entries into blocks of at most 100", () => {
    const texts = ["", ...Array.from({ length: 250 }, (_, i) => String.fromCodePoint(0x41 + (i % 26))), "😀"];
    const cmap = toUnicodeCMap(texts);
    expect(cmap.match(/(\d+) beginbfchar/g)).toEqual(["100 beginbfchar", "100 beginbfchar", "51 beginbfchar"]);
    expect(cmap).toContain("<00FB> <D83DDE00>");
    expect(cmap).toContain("1 begincodespacerange\n<0000> <FFFF>");
  });
});
