// Embeds a static TrueType font in full as a Unicode CID font (Type0 / CIDFontType2, Identity-H).
//
// Glyph ids in the content streams are our own: id 0 is notdef and every distinct grapheme cluster the
// layout draws gets the next id. `finalize` writes the map from those ids to the font's glyphs
// (CIDToGIDMap), their widths (W) and their Unicode texts (ToUnicode) once the layout is final.
import { zlibSync } from "fflate";
import { parse as parseOpenType } from "opentype.js";
import {
  PDFArray,
  PDFDict,
  PDFDocument,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  decodePDFRawStream,
  type PDFContext,
  type PDFFont,
} from "pdf-lib";

import { DocumentError, interfaceLanguage, type Language } from "../documents/language";
import { PDF_TEXTS, missingGlyphText } from "./texts";

/** Base of the private code points that select tabular digits: U+E030 … U+E039 stand for "0" … "9". */
export const TABULAR_OFFSET = 0xe000;

const MAX_FONT_BYTES = 10_485_760;
const MAX_IDS = 65_536;
const REQUIRED_TABLES = ["head", "hhea", "hmtx", "maxp", "cmap", "name", "OS/2", "post", "loca", "glyf"];
const TABULAR_NAMES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"].map(
  (name) => `${name}.tf`,
);
const MARK_OR_BIDI = /^[\p{M}\p{Bidi_Control}]$/u;
const PARSED_CACHE_SIZE = 8;
const STREAM_CACHE_SIZE = 8;

export interface EmbeddedPdfFont {
  /** The pdf-lib font; text drawn with it must go through the shaper first. */
  font: PDFFont;
  /** True when the font carries tabular digits ("zero.tf" … "nine.tf"). */
  tabular: boolean;
  /** Code points the font can draw (character map without marks and bidirectional controls). */
  characterSet: ReadonlySet<number>;
  unitsPerEm: number;
  /** Advance of one code point in font units, without allocating an id; undefined when the font lacks it. */
  advanceOf(codePoint: number): number | undefined;
  /** Writes CIDToGIDMap, W and ToUnicode and checks the embedding; run once, after the layout. */
  finalize(): Promise<void>;
}

interface ParsedFont {
  bytes: Uint8Array;
  unitsPerEm: number;
  glyphCount: number;
  cmap: Map<number, number>;
  characterSet: number[];
  tabularGlyphs: number[] | null;
  advances: Float64Array;
  glyphAdvance(glyph: number): number;
  postscriptName: string;
  ascent: number;
  descent: number;
  lineGap: number;
  capHeight: number;
  xHeight: number;
  italicAngle: number;
  bbox: { minX: number; minY: number; maxX: number; maxY: number };
  familyClass: number;
  italic: boolean;
  fixedPitch: boolean;
}

const parsedCache: ParsedFont[] = [];
const streamCache: { bytes: Uint8Array; compressed: Uint8Array }[] = [];

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

function fail(texts: { de: string; en: string }, language: Language): never {
  throw new DocumentError(texts, language);
}

/** Checks the sfnt header and table directory before the parser sees the file. */
function checkFontFile(bytes: Uint8Array, language: Language): void {
  const invalid: () => never = () => fail(PDF_TEXTS.invalidFont, language);
  if (bytes.length < 12 || bytes.length > MAX_FONT_BYTES) invalid();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0) !== 0x00010000) invalid();
  const count = view.getUint16(4);
  if (count < 1 || count > 256 || 12 + 16 * count > bytes.length) invalid();
  const tags = new Set<string>();
  for (let i = 0; i < count; i += 1) {
    const record = 12 + 16 * i;
    const tag = String.fromCharCode(bytes[record]!, bytes[record + 1]!, bytes[record + 2]!, bytes[record + 3]!);
    const offset = view.getUint32(record + 8);
    const length = view.getUint32(record + 12);
    if (tags.has(tag) || offset + length > bytes.length) invalid();
    tags.add(tag);
  }
  if (tags.has("fvar") || REQUIRED_TABLES.some((tag) => !tags.has(tag))) invalid();
}

function finite(...values: unknown[]): boolean {
  return values.every((value) => typeof value === "number" && Number.isFinite(value));
}

function isScalar(codePoint: number): boolean {
  return Number.isInteger(codePoint) && codePoint >= 0 && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
}

function pdfName(text: string): string {
  const cleaned = text.replace(/[^A-Za-z0-9+\-_.]/g, "");
  return cleaned.length > 0 ? cleaned.slice(0, 63) : "Font";
}

/* eslint-disable @typescript-eslint/no-explicit-any */
function parseFont(bytes: Uint8Array, language: Language): ParsedFont {
  const invalid: () => never = () => fail(PDF_TEXTS.invalidFont, language);
  let font: any;
  try {
    font = parseOpenType(bytes.buffer as ArrayBuffer);
  } catch {
    invalid();
  }
  const tables = font.tables ?? {};
  const head = tables.head;
  const hhea = tables.hhea;
  const os2 = tables.os2;
  const post = tables.post;
  const unitsPerEm = font.unitsPerEm;
  const glyphCount = font.numGlyphs;
  if (font.outlinesFormat !== "truetype" || !head || !hhea || !os2 || !post) invalid();
  if (!Number.isInteger(unitsPerEm) || unitsPerEm < 16 || unitsPerEm > 16_384) invalid();
  if (!Number.isInteger(glyphCount) || glyphCount < 1 || glyphCount > 65_535) invalid();
  if (!finite(head.xMin, head.yMin, head.xMax, head.yMax) || head.xMin > head.xMax || head.yMin > head.yMax) invalid();
  if (!finite(hhea.ascender, hhea.descender, hhea.lineGap, post.italicAngle)) invalid();
  if (((os2.fsType ?? 0) & 0x0202) !== 0) fail(PDF_TEXTS.noEmbedding, language);

  const cmap = new Map<number, number>();
  const entries = Object.entries((tables.cmap?.glyphIndexMap ?? {}) as Record<string, number>);
  for (const [key, glyph] of entries) {
    const codePoint = Number(key);
    if (!isScalar(codePoint) || !Number.isInteger(glyph) || glyph < 0 || glyph >= glyphCount) invalid();
    if (glyph !== 0) cmap.set(codePoint, glyph);
  }
  if (cmap.size < 1 || cmap.size > 65_534) invalid();
  const characterSet = [...cmap.keys()]
    .filter((codePoint) => !MARK_OR_BIDI.test(String.fromCodePoint(codePoint)))
    .sort((a, b) => a - b);

  const byName = new Map<string, number>();
  for (let index = 0; index < glyphCount; index += 1) {
    const name = font.glyphs.get(index)?.name;
    if (typeof name === "string" && name.endsWith(".tf")) byName.set(name, index);
  }
  const tabularGlyphs = TABULAR_NAMES.every((name) => byName.has(name)) ? TABULAR_NAMES.map((name) => byName.get(name)!) : null;

  const advances = new Float64Array(glyphCount).fill(Number.NaN);
  const glyphAdvance = (glyph: number): number => {
    let advance = advances[glyph]!;
    if (Number.isNaN(advance)) {
      advance = font.glyphs.get(glyph)?.advanceWidth;
      if (!finite(advance) || advance < 0 || advance > 16 * unitsPerEm) invalid();
      advances[glyph] = advance;
    }
    return advance;
  };
  glyphAdvance(0);

  const names = font.names?.windows ?? font.names ?? {};
  const postscript = names.postScriptName?.en ?? Object.values(names.postScriptName ?? {})[0] ?? "";
  return {
    bytes,
    unitsPerEm,
    glyphCount,
    cmap,
    characterSet,
    tabularGlyphs,
    advances,
    glyphAdvance,
    postscriptName: pdfName(String(postscript)),
    ascent: hhea.ascender,
    descent: hhea.descender,
    lineGap: hhea.lineGap,
    capHeight: finite(os2.sCapHeight) && os2.sCapHeight > 0 ? os2.sCapHeight : hhea.ascender,
    xHeight: finite(os2.sxHeight) ? os2.sxHeight : 0,
    italicAngle: post.italicAngle,
    bbox: { minX: head.xMin, minY: head.yMin, maxX: head.xMax, maxY: head.yMax },
    familyClass: finite(os2.sFamilyClass) ? os2.sFamilyClass : 0,
    italic: ((head.macStyle ?? 0) & 2) !== 0,
    fixedPitch: (post.isFixedPitch ?? 0) !== 0,
  };
}
/* eslint-enable @typescript-eslint/no-explicit-any */

function cachedParse(bytes: Uint8Array, language: Language): ParsedFont {
  const index = parsedCache.findIndex((entry) => sameBytes(entry.bytes, bytes));
  if (index >= 0) return parsedCache[index]!;
  const parsed = parseFont(bytes.slice(), language);
  parsedCache.push(parsed);
  if (parsedCache.length > PARSED_CACHE_SIZE) parsedCache.shift();
  return parsed;
}

function compressedStream(bytes: Uint8Array): Uint8Array {
  const found = streamCache.find((entry) => sameBytes(entry.bytes, bytes));
  if (found) return found.compressed;
  const compressed = zlibSync(bytes, { level: 6 });
  streamCache.push({ bytes, compressed });
  if (streamCache.length > STREAM_CACHE_SIZE) streamCache.shift();
  return compressed;
}

const clusters = new Intl.Segmenter(undefined, { granularity: "grapheme" });

interface FacadeGlyph {
  id: number;
  advanceWidth: number;
  codePoints: number[];
}

/** Our glyph-id allocation for one embedded font. */
class Allocation {
  private readonly ids = new Map<string, number>();
  readonly glyphs: number[] = [0];
  readonly texts: string[] = [""];
  readonly advances: number[];

  constructor(
    private readonly parsed: ParsedFont,
    private readonly language: Language,
  ) {
    this.advances = [parsed.glyphAdvance(0)];
  }

  glyphOf(codePoint: number): number | undefined {
    const tabular = this.parsed.tabularGlyphs;
    if (tabular && codePoint >= TABULAR_OFFSET + 0x30 && codePoint <= TABULAR_OFFSET + 0x39) {
      return tabular[codePoint - TABULAR_OFFSET - 0x30];
    }
    return this.parsed.cmap.get(codePoint);
  }

  idOf(cluster: string): FacadeGlyph {
    const known = this.ids.get(cluster);
    if (known !== undefined) {
      return { id: known, advanceWidth: this.advances[known]!, codePoints: [...this.texts[known]!].map((c) => c.codePointAt(0)!) };
    }
    const normal = cluster.normalize("NFC");
    const points = [...normal];
    if (points.length !== 1 || MARK_OR_BIDI.test(normal)) fail(PDF_TEXTS.unsupportedSequence, this.language);
    const codePoint = normal.codePointAt(0)!;
    const glyph = isScalar(codePoint) ? this.glyphOf(codePoint) : undefined;
    if (glyph === undefined) fail(missingGlyphText(isScalar(codePoint) ? normal : "\uFFFD"), this.language);
    if (this.glyphs.length >= MAX_IDS) fail(PDF_TEXTS.tooManyIds, this.language);
    const text =
      codePoint >= TABULAR_OFFSET + 0x30 && codePoint <= TABULAR_OFFSET + 0x39 && this.parsed.tabularGlyphs
        ? String.fromCharCode(codePoint - TABULAR_OFFSET)
        : normal;
    const id = this.glyphs.length;
    this.ids.set(cluster, id);
    this.glyphs.push(glyph);
    this.texts.push(text);
    this.advances.push(this.parsed.glyphAdvance(glyph));
    return { id, advanceWidth: this.advances[id]!, codePoints: [...text].map((c) => c.codePointAt(0)!) };
  }

  layout(text: string): { glyphs: FacadeGlyph[] } {
    const glyphs: FacadeGlyph[] = [];
    for (const { segment } of clusters.segment(text)) glyphs.push(this.idOf(segment));
    return { glyphs };
  }
}

/** The font object pdf-lib's custom-font embedder works with (the part of fontkit's font it uses). */
function fontObject(parsed: ParsedFont, allocation: Allocation, language: Language) {
  return {
    postscriptName: parsed.postscriptName,
    unitsPerEm: parsed.unitsPerEm,
    ascent: parsed.ascent,
    descent: parsed.descent,
    lineGap: parsed.lineGap,
    capHeight: parsed.capHeight,
    xHeight: parsed.xHeight,
    italicAngle: parsed.italicAngle,
    bbox: parsed.bbox,
    cff: false,
    "OS/2": { sFamilyClass: parsed.familyClass },
    head: { macStyle: { italic: parsed.italic } },
    post: { isFixedPitch: parsed.fixedPitch },
    characterSet: parsed.characterSet,
    glyphForCodePoint(codePoint: number): FacadeGlyph {
      const glyph = parsed.cmap.get(codePoint) ?? 0;
      return { id: glyph, advanceWidth: parsed.glyphAdvance(glyph), codePoints: [codePoint] };
    },
    layout: (text: string) => allocation.layout(text),
    createSubset(): never {
      fail(PDF_TEXTS.fullEmbeddingOnly, language);
    },
  };
}

function hex4(value: number): string {
  return value.toString(16).toUpperCase().padStart(4, "0");
}

function utf16Hex(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; i += 1) out += hex4(text.charCodeAt(i));
  return out;
}

/** The ToUnicode CMap "Tavik-Unicode" for our ids (id 0 has no entry). */
export function toUnicodeCMap(texts: readonly string[]): string {
  const entries: string[] = [];
  for (let id = 1; id < texts.length; id += 1) entries.push(`<${hex4(id)}> <${utf16Hex(texts[id]!)}>`);
  const blocks: string[] = [];
  for (let start = 0; start < entries.length; start += 100) {
    const chunk = entries.slice(start, start + 100);
    blocks.push(`${chunk.length} beginbfchar\n${chunk.join("\n")}\nendbfchar`);
  }
  return [
    "/CIDInit /ProcSet findresource begin",
    "12 dict begin",
    "begincmap",
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
    "/CMapName /Tavik-Unicode def",
    "/CMapType 2 def",
    "1 begincodespacerange",
    "<0000> <FFFF>",
    "endcodespacerange",
    ...blocks,
    "endcmap",
    "CMapName currentdict /CMap defineresource pop",
    "end",
    "end",
  ].join("\n");
}

function lookupDict(context: PDFContext, value: unknown): PDFDict | undefined {
  const object = value instanceof PDFRef ? context.lookup(value) : value;
  return object instanceof PDFDict ? object : undefined;
}

function flateStream(context: PDFContext, contents: Uint8Array): PDFRawStream {
  return PDFRawStream.of(context.obj({ Filter: "FlateDecode" }), zlibSync(contents, { level: 6 }));
}

/**
 * Embeds the font file in full. Throws the font errors of a file that is not a static TrueType font or
 * that forbids full embedding.
 */
export async function embedUnicodeTrueType(
  document: PDFDocument,
  fontBytes: Uint8Array,
  language: Language = interfaceLanguage(),
): Promise<EmbeddedPdfFont> {
  checkFontFile(fontBytes, language);
  const parsed = cachedParse(fontBytes, language);
  const allocation = new Allocation(parsed, language);
  const object = fontObject(parsed, allocation, language);
  document.registerFontkit({ create: () => object } as unknown as Parameters<PDFDocument["registerFontkit"]>[0]);
  const font = await document.embedFont(parsed.bytes, { subset: false });
  const characterSet = new Set(parsed.characterSet);

  // The font file's compressed stream is the same for every export of the same file: made once.
  const embedder = (font as unknown as { embedder: unknown }).embedder as { embedFontStream(context: PDFContext): Promise<PDFRef> };
  embedder.embedFontStream = async (context) => {
    const stream = PDFRawStream.of(
      context.obj({ Filter: "FlateDecode", Length1: parsed.bytes.length }),
      compressedStream(parsed.bytes),
    );
    return context.register(stream);
  };

  let finalized = false;
  const finalize = async () => {
    if (finalized) return;
    finalized = true;
    await font.embed();
    const context = document.context;
    const invalid: () => never = () => fail(PDF_TEXTS.invalidEmbedding, language);
    const fontDict = lookupDict(context, font.ref);
    if (!fontDict) invalid();
    if (fontDict.get(PDFName.of("Subtype")) !== PDFName.of("Type0")) invalid();
    if (fontDict.get(PDFName.of("Encoding")) !== PDFName.of("Identity-H")) invalid();
    const descendants = context.lookup(fontDict.get(PDFName.of("DescendantFonts")));
    if (!(descendants instanceof PDFArray) || descendants.size() !== 1) invalid();
    const cidFont = lookupDict(context, descendants.get(0));
    if (!cidFont || cidFont.get(PDFName.of("Subtype")) !== PDFName.of("CIDFontType2")) invalid();
    const descriptor = lookupDict(context, cidFont.get(PDFName.of("FontDescriptor")));
    const fontFile = descriptor ? context.lookup(descriptor.get(PDFName.of("FontFile2"))) : undefined;
    if (!(fontFile instanceof PDFRawStream)) invalid();
    let decoded: Uint8Array;
    try {
      decoded = decodePDFRawStream(fontFile).decode();
    } catch {
      fail(PDF_TEXTS.incompleteEmbedding, language);
    }
    if (!sameBytes(decoded, parsed.bytes)) fail(PDF_TEXTS.incompleteEmbedding, language);

    const count = allocation.glyphs.length;
    const map = new Uint8Array(count * 2);
    const scale = 1000 / parsed.unitsPerEm;
    const widths: number[] = [];
    for (let id = 0; id < count; id += 1) {
      const glyph = allocation.glyphs[id]!;
      map[2 * id] = glyph >> 8;
      map[2 * id + 1] = glyph & 0xff;
      widths.push(Math.round(allocation.advances[id]! * scale * 1000) / 1000);
    }
    cidFont.set(PDFName.of("CIDToGIDMap"), context.register(flateStream(context, map)));
    cidFont.set(PDFName.of("W"), context.obj([0, widths.map((width) => PDFNumber.of(width))]));
    const cmap = new TextEncoder().encode(toUnicodeCMap(allocation.texts));
    const previous = fontDict.get(PDFName.of("ToUnicode"));
    const stream = flateStream(context, cmap);
    if (previous instanceof PDFRef) context.assign(previous, stream);
    else fontDict.set(PDFName.of("ToUnicode"), context.register(stream));
  };

  return {
    font,
    tabular: parsed.tabularGlyphs !== null,
    characterSet,
    unitsPerEm: parsed.unitsPerEm,
    advanceOf(codePoint) {
      const glyph = allocation.glyphOf(codePoint);
      return glyph === undefined ? undefined : parsed.glyphAdvance(glyph);
    },
    finalize,
  };
}
