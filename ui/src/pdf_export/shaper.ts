// Turns text into runs the embedded fonts can draw and vector symbols for what they lack.
import type { PDFFont } from "pdf-lib";

import { TABULAR_OFFSET, type EmbeddedPdfFont } from "./fonts";
import { OVERLINE, PLACEHOLDER, VECTOR_SYMBOLS } from "./symbols";

export interface PdfFonts {
  regular: EmbeddedPdfFont;
  medium: EmbeddedPdfFont;
  semibold: EmbeddedPdfFont;
  /** True when all three fonts carry tabular digits. */
  tabular: boolean;
}

export interface TextStyle {
  bold?: boolean;
  medium?: boolean;
  italic?: boolean;
  code?: boolean;
  cite?: boolean;
  tnum?: boolean;
  /** Link target: only web addresses with the scheme HTTP or HTTPS. */
  href?: string;
  /** Hexadecimal RGB, "#RRGGBB". */
  color: string;
}

export type Tone = "ok" | "bad" | "warn" | "accent";

export const TONE_COLORS: Record<Tone, string> = {
  ok: "#17A34A",
  bad: "#DB2626",
  warn: "#EB8A0D",
  accent: "#1463FF",
};

export type ShapedSegment =
  | { kind: "text"; text: string; style: TextStyle }
  | { kind: "symbol"; symbol: number; tone?: Tone; style: TextStyle; over?: string };

export interface MeasuredSegment {
  segment: ShapedSegment;
  /** Run size in pt (cite and code runs are smaller than the base size). */
  size: number;
  width: number;
}

const NBSP = 0xa0;
const TAB = 0x09;
const KEPT_SPACES = new Set([0x2007, 0x2008, 0x2009]);
const WHITE_SPACE = /^\p{White_Space}$/u;
const MARKS_ONLY = /^\p{M}+$/u;
const MARK = /\p{M}/gu;
const PICTOGRAPH = /[\p{Extended_Pictographic}\p{Regional_Indicator}]/u;
const LETTER = /^\p{L}$/u;

function invisible(codePoint: number): boolean {
  return (
    codePoint <= 0x08 ||
    (codePoint >= 0x0b && codePoint <= 0x1f) ||
    (codePoint >= 0x7f && codePoint <= 0x9f) ||
    codePoint === 0xad ||
    codePoint === 0x34f ||
    codePoint === 0x61c ||
    codePoint === 0x115f ||
    codePoint === 0x1160 ||
    codePoint === 0x17b4 ||
    codePoint === 0x17b5 ||
    (codePoint >= 0x180b && codePoint <= 0x180f) ||
    (codePoint >= 0x200b && codePoint <= 0x200f) ||
    (codePoint >= 0x202a && codePoint <= 0x202e) ||
    (codePoint >= 0x2060 && codePoint <= 0x206f) ||
    codePoint === 0x20e3 ||
    codePoint === 0x3164 ||
    (codePoint >= 0xfe00 && codePoint <= 0xfe0f) ||
    codePoint === 0xfeff ||
    (codePoint >= 0x1f3fb && codePoint <= 0x1f3ff) ||
    (codePoint >= 0xe0000 && codePoint <= 0xe007f)
  );
}

function table<T>(entries: [string, T][]): Map<number, T> {
  const map = new Map<number, T>();
  for (const [characters, value] of entries) for (const character of characters) map.set(character.codePointAt(0)!, value);
  return map;
}

const EMOJI = table<[number, Tone | undefined]>([
  ["✅✔🗸", [0x2713, "ok"]],
  ["☑", [0x2611, "ok"]],
  ["❌❎", [0x2717, "bad"]],
  ["✖", [0x2717, undefined]],
  ["⚠🚨", [0x26a0, "warn"]],
  ["⛔", [0x26a0, "bad"]],
  ["⭐🌟", [0x2605, "warn"]],
  ["➡👉", [0x2192, undefined]],
  ["⬅", [0x2190, undefined]],
  ["⬆", [0x2191, undefined]],
  ["⬇", [0x2193, undefined]],
  ["↔", [0x2194, undefined]],
  ["📌📍", [0x25b8, "accent"]],
  ["🔹🔷", [0x25c6, "accent"]],
  ["🔸🔶", [0x25c6, "warn"]],
  ["▪", [0x25aa, undefined]],
  ["▫", [0x25ab, undefined]],
  ["▶", [0x25b6, undefined]],
  ["◼", [0x25a0, undefined]],
  ["◻", [0x25a1, undefined]],
  ["🔴", [0x25cf, "bad"]],
  ["🟢", [0x25cf, "ok"]],
  ["🟡", [0x25cf, "warn"]],
  ["🔵", [0x25cf, "accent"]],
]);

const SUBSTITUTES = table<string>([
  ["‐‑⁃", "-"],
  ["‒", "–"],
  ["―", "—"],
  ["⁄∕", "/"],
  ["∖", "\\"],
  ["∗", "*"],
  ["∶", ":"],
  ["∼", "~"],
  ["∑", "Σ"],
  ["∏", "Π"],
  ["∆", "Δ"],
  ["\u2126", "Ω"],
  ["\u00b5", "µ"],
  ["⋯", "…"],
  ["≪", "«"],
  ["≫", "»"],
  ["℃", "°C"],
  ["℉", "°F"],
  ["❗❕", "!"],
  ["❓❔", "?"],
  ["‼", "!!"],
  ["⁉", "!?"],
  ["•", "•"],
  ["‟", "“"],
  ["‛", "‘"],
  ["′", "′"],
  ["″", "″"],
  ["№", "Nr."],
  ["™", "™"],
]);

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/** Shows a cluster in the warning; lone surrogates cannot be shown and become U+FFFD. */
function printable(cluster: string): string {
  return cluster.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");
}

/** Percent-encodes a link target for a PDF literal string (the URI of a link action). */
export function uriLiteral(target: string): string {
  let out = "";
  for (const character of target) {
    const codePoint = character.codePointAt(0)!;
    if (codePoint >= 0x21 && codePoint <= 0x7e) {
      out += character === "\\" || character === "(" || character === ")" ? `\\${character}` : character;
    } else {
      const safe = codePoint >= 0xd800 && codePoint <= 0xdfff ? "\uFFFD" : character;
      for (const byte of new TextEncoder().encode(safe)) out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
    }
  }
  return out;
}

export class Shaper {
  /** Code points all three fonts can draw. */
  readonly supported: ReadonlySet<number>;
  /** Clusters that had to become the placeholder, in order of first appearance. */
  readonly missing = new Set<string>();
  private readonly widths = new Map<EmbeddedPdfFont, Map<number, number>>();

  constructor(readonly fonts: PdfFonts) {
    const supported = new Set<number>();
    for (const codePoint of fonts.regular.characterSet) {
      if (fonts.medium.characterSet.has(codePoint) && fonts.semibold.characterSet.has(codePoint)) supported.add(codePoint);
    }
    this.supported = supported;
  }

  embedded(style: TextStyle): EmbeddedPdfFont {
    if (style.bold) return this.fonts.semibold;
    if (style.medium || style.cite) return this.fonts.medium;
    return this.fonts.regular;
  }

  font(style: TextStyle): PDFFont {
    return this.embedded(style).font;
  }

  size(style: TextStyle, size: number): number {
    if (style.cite) return 0.68 * size;
    if (style.code) return 0.9 * size;
    return size;
  }

  /** Shapes a text into runs and symbols; characters no font has become the placeholder. */
  shape(text: string, style: TextStyle): ShapedSegment[] {
    const out: ShapedSegment[] = [];
    let run = "";
    const flush = () => {
      if (run.length > 0) out.push({ kind: "text", text: run, style });
      run = "";
    };
    const symbol = (codePoint: number, tone?: Tone, over?: string) => {
      flush();
      const segment: ShapedSegment = { kind: "symbol", symbol: codePoint, style };
      if (tone !== undefined) segment.tone = tone;
      if (over !== undefined) segment.over = over;
      out.push(segment);
    };
    const tabular = style.tnum === true && this.fonts.tabular;
    const addText = (characters: string) => {
      for (const character of characters) {
        const codePoint = character.codePointAt(0)!;
        run += tabular && codePoint >= 0x30 && codePoint <= 0x39 ? String.fromCharCode(TABULAR_OFFSET + codePoint) : character;
      }
    };
    const fast = /^[\x20-\x7e\u00a0-\u02ff]*$/.test(text);
    const pieces: Iterable<{ segment: string }> = fast ? [{ segment: text }] : graphemes.segment(text);
    for (const { segment } of pieces) {
      if (fast) {
        // Latin text without spaces other than the blank and the no-break space: every character is a cluster.
        for (const character of segment) this.cluster(character, addText, symbol);
      } else {
        this.cluster(segment, addText, symbol);
      }
    }
    flush();
    return out;
  }

  private spaceFor(codePoint: number): string {
    if (codePoint === TAB) return " ";
    if (codePoint === NBSP || codePoint === 0x202f) {
      if (codePoint === 0x202f && this.supported.has(0x202f)) return "\u202f";
      return this.supported.has(NBSP) ? "\u00a0" : " ";
    }
    if (KEPT_SPACES.has(codePoint)) return this.supported.has(codePoint) ? String.fromCodePoint(codePoint) : " ";
    return " ";
  }

  private cluster(
    raw: string,
    addText: (characters: string) => void,
    symbol: (codePoint: number, tone?: Tone, over?: string) => void,
  ): void {
    if (raw.length === 1) {
      const code = raw.charCodeAt(0);
      if (code > 0x20 && code < 0x7f && this.supported.has(code)) {
        addText(raw);
        return;
      }
    }
    let cleaned = "";
    for (const character of raw) {
      const codePoint = character.codePointAt(0)!;
      if (WHITE_SPACE.test(character)) cleaned += this.spaceFor(codePoint);
      else if (!invisible(codePoint)) cleaned += character;
    }
    if (cleaned.length === 0 || MARKS_ONLY.test(cleaned)) return;
    const normal = cleaned.normalize("NFC");
    const points = [...normal];
    if (points.length > 1 && normal.trim().length === 0) {
      // A cluster of several spaces ("\r\n") stands for one space.
      addText(" ");
      return;
    }
    const single = points.length === 1 ? normal.codePointAt(0)! : undefined;
    if (single !== undefined && single !== PLACEHOLDER && this.supported.has(single)) {
      addText(normal);
      return;
    }
    if (single !== undefined) {
      const emoji = EMOJI.get(single);
      if (emoji) {
        symbol(emoji[0], emoji[1]);
        return;
      }
      if (VECTOR_SYMBOLS.has(single)) {
        symbol(single);
        return;
      }
      const substitute = SUBSTITUTES.get(single);
      if (substitute !== undefined) {
        for (const character of substitute) {
          const codePoint = character.codePointAt(0)!;
          if (this.supported.has(codePoint)) addText(character);
          else if (VECTOR_SYMBOLS.has(codePoint)) symbol(codePoint);
          else this.placeholder(raw, symbol);
        }
        return;
      }
    }
    if (PICTOGRAPH.test(normal)) return;
    if (points.length === 2 && (points[1] === "\u0304" || points[1] === "\u0305") && LETTER.test(points[0]!)) {
      if (this.supported.has(points[0]!.codePointAt(0)!)) {
        symbol(OVERLINE, undefined, points[0]);
        return;
      }
    }
    const decomposed = normal.normalize("NFKD").replace(MARK, "");
    if (decomposed.length > 0 && [...decomposed].every((character) => this.supported.has(character.codePointAt(0)!))) {
      addText(decomposed);
      return;
    }
    this.placeholder(raw, symbol);
  }

  private placeholder(raw: string, symbol: (codePoint: number) => void): void {
    this.missing.add(printable(raw));
    symbol(PLACEHOLDER);
  }

  private advance(font: EmbeddedPdfFont, codePoint: number): number {
    let table = this.widths.get(font);
    if (!table) {
      table = new Map();
      this.widths.set(font, table);
    }
    let width = table.get(codePoint);
    if (width === undefined) {
      width = font.advanceOf(codePoint) ?? 0;
      table.set(codePoint, width);
    }
    return width;
  }

  /** Width of a text in one style; `tracking` is a factor of the run size added after every character. */
  textWidth(text: string, style: TextStyle, size: number, tracking = 0): number {
    const font = this.embedded(style);
    const runSize = this.size(style, size);
    let units = 0;
    let count = 0;
    for (let i = 0; i < text.length; i += 1) {
      let codePoint = text.charCodeAt(i);
      if (codePoint >= 0xd800 && codePoint <= 0xdbff && i + 1 < text.length) {
        codePoint = text.codePointAt(i)!;
        i += 1;
      }
      units += this.advance(font, codePoint);
      count += 1;
    }
    return (units * runSize) / font.unitsPerEm + tracking * runSize * count;
  }

  measure(segment: ShapedSegment, size: number, tracking = 0): MeasuredSegment {
    const runSize = this.size(segment.style, size);
    if (segment.kind === "text") return { segment, size: runSize, width: this.textWidth(segment.text, segment.style, size, tracking) };
    if (segment.over !== undefined) {
      return { segment, size: runSize, width: this.textWidth(segment.over, segment.style, size, tracking) };
    }
    const advance = VECTOR_SYMBOLS.get(segment.symbol)?.advance ?? 600;
    return { segment, size: runSize, width: (advance * runSize) / 1000 + tracking * runSize };
  }

  /** The warning about characters that became placeholders, when there were any. */
  missingWarning(): string[] {
    return [...this.missing];
  }
}
