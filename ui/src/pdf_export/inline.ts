// Inline text: Markdown marks, links, hard breaks and citation markers turned into shaped segments.
import { CITATION_GROUP, citationMarkNames, citationNumber } from "../documents/citation_marks";
import { parseInline, type InlineMark } from "../documents/inline";
import type { ShapedSegment, Shaper, TextStyle } from "./shaper";

export type InlineItem = ShapedSegment | { kind: "break" };

export interface InlineOptions {
  /** Read inline Markdown (headings, paragraphs, list items, quotes, cells); literal texts are shaped as they are. */
  markdown: boolean;
  /** The number shown for each cited source ("[S3]": 3); markers are left as text when absent. */
  citations?: ReadonlyMap<number, number>;
  /** Colour of links and citation runs. */
  accent: string;
  /** Colour bold text takes inside body-coloured or muted text, when given. */
  boldColor?: string;
}

// Marks separated only by white space make one run: "[S1] [S4]" and "[S1, S4]" alike give "1,4", "[S1-3]" "1,2,3".
const MARKERS = new RegExp(String.raw`${CITATION_GROUP}(?:\s*${CITATION_GROUP})*`, "g");
const MARK = new RegExp(CITATION_GROUP, "g");

function shownNumbers(run: string, citations: ReadonlyMap<number, number>): string[] {
  const shown: string[] = [];
  for (const mark of run.matchAll(MARK)) {
    for (const name of citationMarkNames(mark[0])) {
      const own = citationNumber(name);
      shown.push(own === undefined ? name.slice(1) : String(citations.get(own) ?? own));
    }
  }
  return shown;
}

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
    const numbers = shownNumbers(match[0], citations);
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
