// The title of an answer written as Markdown: its first heading as plain text, shortened at a word end when it
// is long, and the body that remains when the heading is taken off the top.

import { parseInline } from "../documents";
import { CITATION_GROUP } from "../documents/citation_marks";
import { pickText } from "../shell/language";
import { AGENT_LOOP_TEXTS } from "./texts";

const TITLE_LIMIT = 100;
// A shortened title ends at a word end when one lies this far into the cut or later.
const WORD_END_SHARE = 0.6;

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const INDENTED = /^(?: {4}|\t)/;
const QUOTE = /^ {0,3}>/;
const ATX = /^ {0,3}#{1,6}[ \t](.*)$/;
const ATX_CLOSING = /(?:^|[ \t])#+[ \t]*$/;
const SETEXT_UNDERLINE = /^(?:=+|-+)[ \t]*$/;
const LIST_ITEM = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;

const UNDERSCORE_EMPHASIS = /(?<![\p{L}\p{N}_])(_{1,3})(?=[^\s_])(.+?)(?<=[^\s_])\1(?![\p{L}\p{N}_])/gu;
const STRIKE = /~~(?=\S)(.+?)(?<=\S)~~/g;
const MARKERS = new RegExp(String.raw`${CITATION_GROUP}|\[\^\d+\]`, "g");
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;
const INVISIBLE = /[\u200b\u202a-\u202e\u2066-\u2069\ufeff]/g;

export interface ExtractedTitle {
  title: string;
  body: string;
  // Whether the heading's text was longer than a title may be.
  shortened: boolean;
}

// The plain text of a heading's inline Markdown: marks unwrapped (code spans kept as written), markers,
// control and invisible characters gone, white space collapsed.
export function headingText(inline: string): string {
  const text = parseInline(inline)
    .map((node) => {
      if (node.type === "hardBreak") return " ";
      if (node.marks?.some((mark) => mark.type === "code")) return node.text;
      return node.text.replace(UNDERSCORE_EMPHASIS, "$2").replace(STRIKE, "$1");
    })
    .join("");
  return text.replace(MARKERS, "").replace(CONTROL, " ").replace(INVISIBLE, "").replace(/\s+/g, " ").trim().normalize("NFC");
}

let graphemes: Intl.Segmenter | undefined;
let words: Intl.Segmenter | undefined;

// At most 100 characters: whole grapheme clusters up to below the limit, back to the last word end when it
// lies far enough in, then an ellipsis.
export function shortTitle(text: string): { title: string; shortened: boolean } {
  if (text.length <= TITLE_LIMIT) return { title: text, shortened: false };
  graphemes ??= new Intl.Segmenter("de", { granularity: "grapheme" });
  words ??= new Intl.Segmenter("de", { granularity: "word" });
  let length = 0;
  for (const { segment } of graphemes.segment(text)) {
    if (length + segment.length >= TITLE_LIMIT) break;
    length += segment.length;
  }
  let wordEnd = 0;
  for (const { segment, index, isWordLike } of words.segment(text)) {
    const end = index + segment.length;
    if (end > length) break;
    if (isWordLike) wordEnd = end;
  }
  if (wordEnd > 0 && wordEnd >= WORD_END_SHARE * length) length = wordEnd;
  return { title: `${text.slice(0, length).trimEnd()}…`, shortened: true };
}

interface Heading {
  text: string;
  // Offsets of the heading's first character and of the end of its last line (before the line break).
  start: number;
  end: number;
}

interface Line {
  text: string;
  start: number;
  end: number;
}

function linesOf(markdown: string): Line[] {
  const lines: Line[] = [];
  let start = 0;
  for (;;) {
    const end = markdown.indexOf("\n", start);
    const stop = end === -1 ? markdown.length : end;
    lines.push({ text: markdown.slice(start, stop).replace(/\r$/, ""), start, end: stop });
    if (end === -1) return lines;
    start = end + 1;
  }
}

// The first heading whose plain text is not empty, outside code blocks and quotes.
function firstHeading(markdown: string): Heading | undefined {
  const lines = linesOf(markdown);
  let fence: { char: string; length: number } | undefined;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (fence) {
      const closing = new RegExp(`^ {0,3}${fence.char === "`" ? "`" : "~"}{${fence.length},}[ \\t]*$`);
      if (closing.test(line.text)) fence = undefined;
      continue;
    }
    const open = FENCE_OPEN.exec(line.text);
    if (open) {
      fence = { char: open[1]![0]!, length: open[1]!.length };
      continue;
    }
    if (INDENTED.test(line.text) || QUOTE.test(line.text)) continue;
    const atx = ATX.exec(line.text);
    if (atx) {
      const text = headingText(atx[1]!.replace(ATX_CLOSING, ""));
      if (text !== "") return { text, start: line.start, end: line.end };
      continue;
    }
    const next = lines[i + 1];
    if (line.text.trim() !== "" && !LIST_ITEM.test(line.text) && next && SETEXT_UNDERLINE.test(next.text)) {
      i++;
      const text = headingText(line.text.trim());
      if (text !== "") return { text, start: line.start, end: next.end };
    }
  }
  return undefined;
}

// The title and body of a document answer; without a heading the title is the fixed one and the body the whole
// text. The heading is taken off the body only when it opens the text and its title was kept whole.
export function extractTitle(markdown: string): ExtractedTitle {
  const heading = firstHeading(markdown);
  if (!heading) return { title: pickText(AGENT_LOOP_TEXTS.untitled), body: markdown, shortened: false };
  const { title, shortened } = shortTitle(heading.text);
  const rest = markdown.slice(heading.end).replace(/^[^\S\n]*\n/, "");
  const atTop = /^[\s\ufeff]*$/.test(markdown.slice(0, heading.start));
  const body = atTop && !shortened && rest.trim() !== "" ? rest : markdown;
  return { title: title === "" ? pickText(AGENT_LOOP_TEXTS.untitled) : title, body, shortened };
}
