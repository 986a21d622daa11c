// Inline text: Markdown marks, links, hard breaks and citation markers turned into shaped segments.
import { parseInline, type InlineMark } from "../documents/inline";
import type { ShapedSegment, Shaper, TextStyle } from "./shaper";

export type InlineItem = ShapedSegment | { kind: "break" };

export interface InlineOptions {
  /** Read inline Markdown (headings, paragraphs, list items, quotes, cells); literal texts are shaped as they are. */
  markdown: boolean;
  /** The number shown for each cited "[Sn]"; markers are left as text when absent. */
  citations?: ReadonlyMap<number, number>;
  /** Colour of links and citation runs. */
  accent: string;
  /** Colour bold text takes inside body-coloured or muted text, when given. */
  boldColor?: string;
}

const MARKERS = /\[S(\d{1,3})\](?:\s*\[S\d{1,3}\])*/g;

function citedText(shaper: Shaper, text: string, style: TextStyle, options: InlineOptions, out: InlineItem[]): void {
  const citations = options.citations;
  if (!citations || !text.includes("[S")) {
    out.push(...shaper.shape(text, style));
    return;
  }
  let last = 0;
  for (const match of text.matchAll(MARKERS)) {
    const before = text.slice(last, match.index).replace(/\s+$/, "");
    if (before.length > 0) out.push(...shaper.shape(before, style));
    const numbers = [...match[0].matchAll(/\[S(\d{1,3})\]/g)].map((marker) => {
      const own = Number(marker[1]);
      return citations.get(own) ?? own;
    });
    const cite: TextStyle = { ...style, cite: true, medium: true, bold: false, italic: false, color: options.accent };
    delete cite.href;
    out.push(...shaper.shape(numbers.join(","), cite));
    last = match.index + match[0].length;
  }
  if (last < text.length) out.push(...shaper.shape(text.slice(last), style));
}

function styleFor(base: TextStyle, marks: readonly InlineMark[] | undefined, options: InlineOptions): TextStyle {
  if (!marks || marks.length === 0) return base;
  const style: TextStyle = { ...base };
  for (const mark of marks) {
    if (mark.type === "bold") {
      style.bold = true;
      if (options.boldColor !== undefined) style.color = options.boldColor;
    } else if (mark.type === "italic") style.italic = true;
    else if (mark.type === "code") style.code = true;
    else if (mark.type === "link" && /^https?:\/\//i.test(mark.attrs.href)) {
      style.href = mark.attrs.href;
      style.color = options.accent;
    }
  }
  return style;
}

/** Shapes a block text (inline Markdown or literal) into segments and hard breaks. */
export function inlineText(shaper: Shaper, text: string, base: TextStyle, options: InlineOptions): InlineItem[] {
  const out: InlineItem[] = [];
  if (!options.markdown) {
    const lines = text.split("\n");
    lines.forEach((line, index) => {
      if (index > 0) out.push({ kind: "break" });
      citedText(shaper, line, base, options, out);
    });
    return out;
  }
  const styles = new Map<string, TextStyle>();
  for (const node of parseInline(text)) {
    if (node.type === "hardBreak") {
      out.push({ kind: "break" });
      continue;
    }
    const key = JSON.stringify(node.marks ?? []);
    let style = styles.get(key);
    if (!style) {
      style = styleFor(base, node.marks, options);
      styles.set(key, style);
    }
    if (style.code) out.push(...shaper.shape(node.text, style));
    else citedText(shaper, node.text, style, options, out);
  }
  return out;
}
