// Inline Markdown as Word runs: bold, italics, code, web links and citation numbers.
import { ExternalHyperlink, ShadingType, TextRun, type IRunOptions, type ParagraphChild } from "docx";

import { CITATION_GROUP, citationMarkNames, citationNumber } from "../documents/citation_marks";
import { isWebAddress, parseInline, type InlineMark } from "../documents/inline";
import { COLOURS, NUMBERS_STYLE, type DocxContext } from "./context";

export interface RunOptions {
  bold?: boolean;
  italics?: boolean;
  /** Hexadecimal colour without "#". */
  colour?: string;
  /** Half-points. */
  size?: number;
  font?: string;
  /** Tabular lining figures through the numbers style. */
  numbers?: boolean;
}

type Mutable<T> = { -readonly [K in keyof T]: T[K] };

const CITATION = new RegExp(String.raw`\s*${CITATION_GROUP}`, "g");
const LINK_TARGET = /^https?:\/\/[^\s<>]+$/i;

function hasMark(marks: readonly InlineMark[] | undefined, type: InlineMark["type"]): boolean {
  return marks?.some((mark) => mark.type === type) ?? false;
}

function linkOf(marks: readonly InlineMark[] | undefined): string | undefined {
  const link = marks?.find((mark) => mark.type === "link");
  if (!link || link.type !== "link") return undefined;
  const href = link.attrs.href;
  return isWebAddress(href) && LINK_TARGET.test(href) ? href : undefined;
}

function baseRun(options: RunOptions): Mutable<IRunOptions> {
  const run: Mutable<IRunOptions> = {};
  if (options.size !== undefined) run.size = options.size;
  if (options.font !== undefined) run.font = options.font;
  if (options.colour !== undefined) run.color = options.colour;
  return run;
}

/** The runs of an inline Markdown text. */
export function inlineRuns(text: string, context: DocxContext, options: RunOptions = {}): ParagraphChild[] {
  const out: ParagraphChild[] = [];
  let link: { href: string; runs: TextRun[] } | undefined;
  let afterMarker = false;

  const flushLink = () => {
    if (link) out.push(new ExternalHyperlink({ link: link.href, children: link.runs }));
    link = undefined;
  };
  const push = (run: TextRun, href: string | undefined) => {
    if (href === undefined) {
      flushLink();
      out.push(run);
      return;
    }
    if (link && link.href !== href) flushLink();
    link ??= { href, runs: [] };
    link.runs.push(run);
  };

  for (const node of parseInline(text)) {
    if (node.type === "hardBreak") {
      flushLink();
      out.push(new TextRun({ ...baseRun(options), break: 1 }));
      afterMarker = false;
      continue;
    }
    const href = linkOf(node.marks);
    const code = hasMark(node.marks, "code");
    const markBold = hasMark(node.marks, "bold");
    const bold = markBold || options.bold === true;
    const italics = hasMark(node.marks, "italic") || options.italics === true;
    const run = baseRun(options);
    if (bold) run.bold = true;
    if (italics) run.italics = true;
    if (href !== undefined) {
      run.color = COLOURS.accent;
      run.underline = { type: "single", color: COLOURS.accent };
    } else if (options.colour === undefined && markBold && options.bold !== true) {
      run.color = COLOURS.ink;
    }
    if (code) {
      run.font = "Consolas";
      run.shading = { type: ShadingType.CLEAR, fill: COLOURS.panel, color: "auto" };
    } else if (options.numbers) {
      run.style = NUMBERS_STYLE;
    }
    if (code || href !== undefined) {
      push(new TextRun({ ...run, text: node.text }), href);
      afterMarker = false;
      continue;
    }
    // Citation markers become superscript numbers in the accent colour, one for each source a mark names ("[S1-3]":
    // 1, 2 and 3).
    let last = 0;
    for (const match of node.text.matchAll(CITATION)) {
      const before = node.text.slice(last, match.index);
      if (before.length > 0) {
        push(new TextRun({ ...run, text: before }), undefined);
        afterMarker = false;
      }
      for (const name of citationMarkNames(match[0].trimStart())) {
        const cited = citationNumber(name);
        const shown = cited === undefined ? name.slice(1) : String(context.citations.get(cited) ?? cited);
        push(
          new TextRun({
            ...run,
            text: `${afterMarker ? "," : ""}${shown}`,
            superScript: true,
            font: context.accentFont,
            color: COLOURS.accent,
          }),
          undefined,
        );
        afterMarker = true;
      }
      last = match.index + match[0].length;
    }
    const rest = node.text.slice(last);
    if (rest.length > 0) {
      push(new TextRun({ ...run, text: rest }), undefined);
      afterMarker = false;
    }
  }
  flushLink();
  if (out.length === 0) out.push(new TextRun({ ...baseRun(options), text: "" }));
  return out;
}
