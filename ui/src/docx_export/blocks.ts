// The body of the Word document: title block, the prepared blocks, the sources section and the footer.
import {
  AlignmentType,
  BorderStyle,
  Footer,
  LineRuleType,
  PageNumber,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableLayoutType,
  TableRow,
  TabStopType,
  TextRun,
  VerticalAlign,
  WidthType,
  type IBorderOptions,
  type IParagraphOptions,
  type ParagraphChild,
} from "docx";

import { parseChartSpec } from "../charts/spec";
import { CALLOUT_TONES } from "../design/palette";
import {
  alignDecimals,
  displayFormula,
  flashcardColumns,
  flashcardNumber,
  glossaryEntries,
  isLead,
  isSubtitle,
  isSummaryRow,
  numericColumns,
  parseCallout,
  quoteFormula,
  type Formula,
} from "../design/patterns";
import { applyNonBreakingSpaces } from "../design/typography";
import { typedSectionNumbers, withoutSectionNumber, sourceReferenceParts } from "../documents/citations";
import { escapeInline, plainInline } from "../documents/inline";
import { sourcesHeading } from "../documents/markdown_out";
import {
  listEntries,
  listNumbers,
  type DocumentBlock,
  type HeadingBlock,
  type ListBlock,
  type TableBlock,
  type TavikDocument,
} from "../documents/model";
import { chartParagraph, keyFigures } from "./charts";
import { BULLETS, COLOURS, TEXT_WIDTH, wordColour, type DocxContext } from "./context";
import { inlineRuns, type RunOptions } from "./runs";

type Mutable<T> = { -readonly [K in keyof T]: T[K] };
type Body = (Paragraph | Table)[];

const line = (colour: string, size: number, space = 0): IBorderOptions => ({ style: BorderStyle.SINGLE, size, color: colour, space });
const NONE: IBorderOptions = { style: BorderStyle.NONE, size: 0, color: "auto" };
const panelShading = { type: ShadingType.CLEAR, fill: COLOURS.panel, color: "auto" };
const NO_TABLE_BORDERS = { top: NONE, bottom: NONE, left: NONE, right: NONE, insideHorizontal: NONE, insideVertical: NONE };

// A line spacing is always written with its rule: LibreOffice reads a bare value as exact and clips
// what is taller, such as charts.
function paragraph(children: ParagraphChild[], options: Mutable<IParagraphOptions> = {}): Paragraph {
  const spacing = options.spacing;
  if (spacing?.line !== undefined && spacing.lineRule === undefined) {
    return new Paragraph({ ...options, spacing: { ...spacing, lineRule: LineRuleType.AUTO }, children });
  }
  return new Paragraph({ ...options, children });
}

function twoDigits(n: number): string {
  return String(n).padStart(2, "0");
}

function factDate(value: string, context: DocxContext): string {
  return new Intl.DateTimeFormat(context.language === "de" ? "de-DE" : "en-GB", {
    day: "numeric",
    month: "long",
    year: "numeric",
    timeZone: "UTC",
  }).format(new Date(value));
}

export interface Sections {
  /** Level-2 headings other than the sources heading are numbered. */
  numbered: boolean;
  count: number;
  /** Headings carry their own numbering, which is replaced. */
  typed: boolean;
}

export function sectionInfo(blocks: readonly DocumentBlock[], context: DocxContext): Sections {
  const heading = sourcesHeading(context.language).toLowerCase();
  const count = blocks.filter(
    (block) => block.type === "heading" && block.level === 2 && plainInline(block.text).trim().toLowerCase() !== heading,
  ).length;
  return { numbered: count >= 2, count, typed: typedSectionNumbers(blocks) };
}

export function titleBlock(document: TavikDocument, sections: Sections, context: DocxContext): Paragraph[] {
  const de = context.language === "de";
  const facts: { label: string; value: ParagraphChild }[] = [];
  const value = (text: string) => new TextRun({ text, size: 18, font: context.accentFont, color: COLOURS.ink });
  facts.push({ label: de ? "Stand" : "Date", value: value(factDate(document.updatedAt, context)) });
  if (sections.numbered) facts.push({ label: de ? "Abschnitte" : "Sections", value: value(String(sections.count)) });
  if (document.sourceRefs.length > 0) facts.push({ label: de ? "Quellen" : "Sources", value: value(String(document.sourceRefs.length)) });
  facts.push({
    label: de ? "Seiten" : "Pages",
    value: new TextRun({ children: [PageNumber.TOTAL_PAGES], size: 18, font: context.accentFont, color: COLOURS.ink }),
  });
  const tabStops = facts.slice(1).map((_, i) => ({ type: TabStopType.LEFT, position: 2360 * (i + 1) }));
  const withTabs = (runs: ParagraphChild[]) => runs.flatMap((run, i) => (i === 0 ? [run] : [new TextRun({ text: "\t" }), run]));
  return [
    paragraph([new TextRun({ text: "Tavik", bold: true, size: 17, color: COLOURS.ink })], { spacing: { after: 440 } }),
    paragraph([new TextRun({ text: applyNonBreakingSpaces(document.title) })], {
      style: "Title",
      spacing: { after: 440, line: 700, lineRule: LineRuleType.EXACT },
      indent: { right: 900 },
    }),
    paragraph(withTabs(facts.map((fact) => new TextRun({ text: fact.label, size: 15, color: COLOURS.muted }))), {
      tabStops,
      border: { top: line(COLOURS.line, 4, 8) },
      spacing: { after: 40 },
      keepNext: true,
    }),
    paragraph(withTabs(facts.map((fact) => fact.value)), {
      tabStops,
      border: { bottom: line(COLOURS.line, 4, 9) },
      spacing: { after: 560 },
    }),
  ];
}

function formulaParagraph(formula: Formula, context: DocxContext): Paragraph {
  const text = `${escapeInline(formula.formula)}${formula.cites.join("")}`;
  return paragraph(inlineRuns(text, context, { colour: COLOURS.ink, size: 26 }), {
    alignment: AlignmentType.CENTER,
    shading: panelShading,
    border: {
      top: line(COLOURS.panel, 4, 14),
      bottom: line(COLOURS.panel, 4, 14),
      left: line(COLOURS.panel, 4, 14),
      right: line(COLOURS.panel, 4, 14),
    },
    indent: { left: 300, right: 300 },
    spacing: { before: 280, after: 380 },
    keepLines: true,
  });
}

function glossary(entries: { term: string; text: string }[], context: DocxContext): Body {
  const longest = Math.max(0, ...entries.map((entry) => [...plainInline(entry.term)].length));
  const termWidth = Math.round(Math.min(TEXT_WIDTH * 0.3, Math.max(1300, longest * 115 + 200)));
  const rule = line(COLOURS.line, 4);
  const rows = entries.map(
    (entry) =>
      new TableRow({
        cantSplit: true,
        children: [
          new TableCell({
            width: { size: termWidth, type: WidthType.DXA },
            margins: { top: 130, bottom: 130, right: 240 },
            children: [
              paragraph(inlineRuns(entry.term, context, { font: context.accentFont, colour: COLOURS.ink, size: 19 }), {
                spacing: { line: 280 },
              }),
            ],
          }),
          new TableCell({
            width: { size: TEXT_WIDTH - termWidth, type: WidthType.DXA },
            margins: { top: 130, bottom: 130 },
            children: [paragraph(inlineRuns(entry.text, context), { spacing: { line: 280 } })],
          }),
        ],
      }),
  );
  return [
    new Table({
      rows,
      width: { size: TEXT_WIDTH, type: WidthType.DXA },
      columnWidths: [termWidth, TEXT_WIDTH - termWidth],
      layout: TableLayoutType.FIXED,
      borders: { top: rule, bottom: rule, insideHorizontal: rule, left: NONE, right: NONE, insideVertical: NONE },
    }),
    new Paragraph({ spacing: { after: 200 } }),
  ];
}

function flashcards(table: TableBlock, columns: { front: number; back: number; index?: number }, context: DocxContext): Body {
  const white = line("FFFFFF", 48);
  const card = (row: readonly string[] | undefined, position: number) => {
    const options = {
      width: { size: 4819, type: WidthType.DXA },
      borders: { top: white, bottom: white, left: white, right: white },
    };
    if (!row) return new TableCell({ ...options, children: [new Paragraph({})] });
    return new TableCell({
      ...options,
      shading: panelShading,
      margins: { top: 220, bottom: 240, left: 280, right: 280 },
      children: [
        paragraph(
          [
            new TextRun({
              text: twoDigits(Number(flashcardNumber(row, columns, position)) || position),
              font: context.accentFont,
              size: 15,
              color: COLOURS.accent,
            }),
          ],
          { spacing: { after: 60 } },
        ),
        paragraph(inlineRuns(row[columns.front] ?? "", context, { font: context.accentFont, colour: COLOURS.ink, size: 21 }), {
          spacing: { after: 120, line: 276 },
          border: { bottom: line(COLOURS.lineStrong, 4, 6) },
        }),
        paragraph(inlineRuns(row[columns.back] ?? "", context, { size: 19 }), { spacing: { before: 60, line: 280 } }),
      ],
    });
  };
  const rows: TableRow[] = [];
  for (let i = 0; i < table.rows.length; i += 2) {
    rows.push(new TableRow({ cantSplit: true, children: [card(table.rows[i], i + 1), card(table.rows[i + 1], i + 2)] }));
  }
  return [
    new Table({
      rows,
      width: { size: 9638, type: WidthType.DXA },
      columnWidths: [4819, 4819],
      layout: TableLayoutType.FIXED,
      borders: NO_TABLE_BORDERS,
    }),
    new Paragraph({ spacing: { after: 200 } }),
  ];
}

function table(block: TableBlock, context: DocxContext): Body {
  const numeric = numericColumns(block, "docx");
  const width = block.headers.length;
  const emphasised = width > 1 && !numeric[0];
  const body = alignDecimals(block);
  const weights = block.headers.map((header, c) => {
    const longest = Math.max(
      [...plainInline(header)].length,
      ...block.rows.map((row) => [...plainInline(row[c] ?? "")].length),
    );
    return Math.min(40, Math.max(6, longest));
  });
  const total = weights.reduce((a, b) => a + b, 0);
  const widths = weights.map((weight) => Math.floor((weight / total) * TEXT_WIDTH));
  const size = width <= 4 ? 18 : width <= 6 ? 17 : 15;
  const alignment = (c: number) => {
    const own = block.align?.[c];
    if (own === "right") return AlignmentType.RIGHT;
    if (own === "center") return AlignmentType.CENTER;
    return numeric[c] && !(c === 0 && width > 1) ? AlignmentType.RIGHT : AlignmentType.LEFT;
  };
  const cell = (text: string, c: number, kind: "header" | "body" | "summary", options: RunOptions) =>
    new TableCell({
      width: { size: widths[c]!, type: WidthType.DXA },
      margins: kind === "header" ? { top: 60, bottom: 110, left: 120, right: 120 } : { top: 130, bottom: 130, left: 120, right: 120 },
      verticalAlign: kind === "header" ? VerticalAlign.BOTTOM : VerticalAlign.CENTER,
      ...(kind === "summary" ? { shading: panelShading } : {}),
      borders: {
        top: NONE,
        left: NONE,
        right: NONE,
        bottom: kind === "header" ? line(COLOURS.axis, 6) : line(COLOURS.line, 4),
      },
      children: [paragraph(inlineRuns(text, context, options), { alignment: alignment(c), spacing: { after: 0, line: 260 } })],
    });
  const header = new TableRow({
    tableHeader: true,
    cantSplit: true,
    children: block.headers.map((text, c) =>
      cell(text, c, "header", { colour: COLOURS.muted, size: size - 2, font: context.accentFont }),
    ),
  });
  const rows = body.map((row, r) => {
    const summary = isSummaryRow(block.rows[r]?.[0] ?? "");
    return new TableRow({
      cantSplit: true,
      children: Array.from({ length: width }, (_, c) => {
        const options: RunOptions = { size };
        if (summary) {
          options.bold = true;
          options.colour = COLOURS.ink;
        }
        if (emphasised && c === 0) {
          options.colour = COLOURS.ink;
          options.font = context.accentFont;
        } else if (numeric[c]) {
          options.colour = COLOURS.ink;
          options.numbers = true;
        }
        return cell(row[c] ?? "", c, summary ? "summary" : "body", options);
      }),
    });
  });
  return [
    new Table({
      rows: [header, ...rows],
      width: { size: widths.reduce((a, b) => a + b, 0), type: WidthType.DXA },
      columnWidths: widths,
      layout: TableLayoutType.FIXED,
      borders: NO_TABLE_BORDERS,
    }),
    new Paragraph({ spacing: { after: 200 } }),
  ];
}

function list(block: ListBlock, context: DocxContext): Paragraph[] {
  const entries = listEntries(block);
  const numbers = listNumbers(block);
  return entries.map((entry, i) => {
    const after = i === entries.length - 1 ? 200 : 70;
    if (entry.marker === "bullet") {
      return paragraph(inlineRuns(entry.text, context), {
        numbering: { reference: BULLETS, level: Math.min(entry.level, 2) },
        indent: { right: 998 },
        spacing: { after, line: 300 },
      });
    }
    const done = entry.marker === "done";
    const marker = entry.marker === "number" ? `${numbers[i] ?? i + 1}.` : entry.marker === "todo" ? "☐" : "☑";
    const indent = 340 + 340 * entry.level;
    return paragraph(
      [
        new TextRun({
          text: `${marker} \t`,
          color: done ? COLOURS.ink : COLOURS.muted,
          ...(entry.marker === "number" ? { font: context.accentFont } : {}),
        }),
        ...inlineRuns(entry.text, context, done ? { colour: COLOURS.muted } : {}),
      ],
      {
        tabStops: [{ type: TabStopType.LEFT, position: indent }],
        indent: { left: indent, hanging: 340, right: 998 },
        spacing: { after, line: 300 },
      },
    );
  });
}

function quote(text: string, context: DocxContext): Paragraph[] {
  const callout = parseCallout(text);
  if (callout.label === undefined) {
    return [
      paragraph(inlineRuns(text, context, { colour: COLOURS.ink, size: 25 }), {
        border: { left: line(COLOURS.ink, 12, 14) },
        indent: { left: 300, right: 998 },
        spacing: { before: 200, after: 260, line: 290 },
      }),
    ];
  }
  const tone = CALLOUT_TONES[callout.tone];
  const box = {
    shading: panelShading,
    border: {
      top: line(COLOURS.panel, 4, 11),
      bottom: line(COLOURS.panel, 4, 11),
      left: line(COLOURS.panel, 4, 14),
      right: line(COLOURS.panel, 4, 14),
    },
    indent: { left: 300, right: 300 },
  };
  const body = callout.body.trim().length > 0 ? callout.body : text;
  return [
    paragraph(
      [
        new TextRun({ text: "●  ", size: 14, color: wordColour(tone.colour) }),
        new TextRun({ text: callout.label, bold: true, size: 17, color: COLOURS.ink }),
      ],
      { ...box, spacing: { before: 260, after: 0 }, keepNext: true, keepLines: true },
    ),
    paragraph(inlineRuns(body, context), { ...box, spacing: { before: 60, after: 360, line: 300 } }),
  ];
}

function codeBlock(text: string): Paragraph {
  const runs = text.split("\n").map(
    (piece, i) => new TextRun({ text: piece, font: "Consolas", size: 17, color: COLOURS.ink, ...(i > 0 ? { break: 1 } : {}) }),
  );
  return paragraph(runs, {
    shading: panelShading,
    border: {
      top: line(COLOURS.panel, 4, 10),
      bottom: line(COLOURS.panel, 4, 10),
      left: line(COLOURS.panel, 4, 10),
      right: line(COLOURS.panel, 4, 10),
    },
    indent: { left: 200, right: 200 },
    spacing: { before: 200, after: 280, line: 276 },
  });
}

function headingParagraphs(block: HeadingBlock, first: boolean, number: number | undefined, sections: Sections, context: DocxContext): Paragraph[] {
  const text = sections.typed && block.level === 2 ? withoutSectionNumber(block.text) : block.text;
  if (block.level >= 3) {
    return [
      paragraph(inlineRuns(text, context), {
        style: `Heading${block.level}`,
        keepNext: true,
        indent: { right: 998 },
        spacing: { before: block.level === 3 ? 300 : 220, after: 100 },
      }),
    ];
  }
  const out: Paragraph[] = [];
  const topRule = first ? {} : { border: { top: line(COLOURS.line, 4, 26) } };
  if (number !== undefined) {
    out.push(
      paragraph([new TextRun({ text: twoDigits(number), font: context.accentFont, size: 16, color: COLOURS.accent })], {
        keepNext: true,
        keepLines: true,
        spacing: { before: first ? 120 : 520, after: 70 },
        ...topRule,
      }),
    );
  }
  out.push(
    paragraph(inlineRuns(text, context), {
      style: `Heading${block.level}`,
      keepNext: true,
      keepLines: true,
      indent: { right: 198 },
      spacing: { before: number !== undefined ? 0 : first ? 120 : 520, after: 260, line: 260 },
      ...(number === undefined ? topRule : {}),
    }),
  );
  return out;
}

/** The prepared blocks as Word paragraphs and tables. */
export async function bodyBlocks(blocks: readonly DocumentBlock[], sections: Sections, context: DocxContext): Promise<Body> {
  const out: Body = [];
  const sourcesText = sourcesHeading(context.language).toLowerCase();
  let sinceTitle = true; // only subtitles, leads and page breaks so far
  let section = 0;
  for (const [index, block] of blocks.entries()) {
    let keepsFirst = false;
    switch (block.type) {
      case "heading": {
        if (block.level <= 2) {
          const first = sinceTitle;
          let number: number | undefined;
          if (block.level === 2 && sections.numbered && plainInline(block.text).trim().toLowerCase() !== sourcesText) {
            section += 1;
            number = section;
          }
          out.push(...headingParagraphs(block, first, number, sections, context));
        } else {
          out.push(...headingParagraphs(block, false, undefined, sections, context));
        }
        break;
      }
      case "paragraph": {
        if (isSubtitle(blocks, index)) {
          const inner = block.text.trim().slice(1, -1);
          out.push(paragraph(inlineRuns(inner, context, { colour: COLOURS.muted, size: 21 }), { indent: { right: 998 }, spacing: { after: 300 } }));
          keepsFirst = true;
          break;
        }
        if (isLead(blocks, index)) {
          out.push(
            paragraph(inlineRuns(block.text, context, { colour: COLOURS.ink, size: 26 }), {
              indent: { right: 398 },
              spacing: { after: 320, line: 300 },
            }),
          );
          keepsFirst = true;
          break;
        }
        const formula = displayFormula(block.text);
        if (formula) {
          out.push(formulaParagraph(formula, context));
          break;
        }
        out.push(paragraph(inlineRuns(block.text, context), { indent: { right: 998 }, spacing: { after: 170 } }));
        break;
      }
      case "quote": {
        const formula = quoteFormula(block.text);
        out.push(...(formula ? [formulaParagraph(formula, context)] : quote(block.text, context)));
        break;
      }
      case "list": {
        const entries = glossaryEntries(block);
        out.push(...(entries ? glossary(entries, context) : list(block, context)));
        break;
      }
      case "table": {
        const cards = flashcardColumns(block);
        out.push(...(cards ? flashcards(block, cards, context) : table(block, context)));
        break;
      }
      case "code": {
        const spec = block.language.trim().toLowerCase() === "chart" ? parseChartSpec(block.text) : undefined;
        if (spec?.type === "stats") out.push(...keyFigures(spec, context));
        else if (spec) out.push(await chartParagraph(spec));
        else out.push(codeBlock(block.text));
        break;
      }
      case "pageBreak":
        out.push(new Paragraph({ pageBreakBefore: true }));
        keepsFirst = true;
        break;
      case "rule":
        out.push(new Paragraph({ border: { bottom: line(COLOURS.line, 4, 1) }, spacing: { before: 120, after: 280 } }));
        break;
      default:
        break;
    }
    if (!keepsFirst) sinceTitle = false;
  }
  return out;
}

export function sourcesSection(document: TavikDocument, context: DocxContext): Paragraph[] {
  if (document.sourceRefs.length === 0) return [];
  const out: Paragraph[] = [
    paragraph([new TextRun({ text: sourcesHeading(context.language) })], {
      style: "Heading2",
      keepNext: true,
      spacing: { before: 520, after: 240, line: 260 },
      border: { top: line(COLOURS.line, 4, 26) },
    }),
  ];
  document.sourceRefs.forEach((reference, index) => {
    const parts = sourceReferenceParts(reference, context.language);
    const excerpt = parts.excerpt;
    out.push(
      paragraph(
        [
          new TextRun({ text: twoDigits(index + 1), font: context.accentFont, color: COLOURS.accent, size: 17 }),
          new TextRun({ text: "\t" }),
          new TextRun({ text: parts.label, bold: true, size: 17, color: COLOURS.ink }),
          new TextRun({ text: parts.details, size: 17, color: COLOURS.muted }),
        ],
        {
          indent: { left: 480, hanging: 480 },
          tabStops: [{ type: TabStopType.LEFT, position: 480 }],
          spacing: { before: index === 0 ? 0 : 120, after: excerpt ? 30 : 120 },
          ...(index === 0 ? {} : { border: { top: line(COLOURS.line, 4, 6) } }),
          ...(excerpt ? { keepNext: true } : {}),
        },
      ),
    );
    if (excerpt) {
      const quoted = context.language === "de" ? `„${excerpt}“` : `“${excerpt}”`;
      out.push(paragraph([new TextRun({ text: quoted, size: 16, color: COLOURS.muted })], { indent: { left: 480 }, spacing: { after: 120 } }));
    }
  });
  return out;
}

export function pageFooter(title: string): Footer {
  return new Footer({
    children: [
      new Paragraph({
        tabStops: [{ type: TabStopType.RIGHT, position: TEXT_WIDTH }],
        children: [
          new TextRun({ text: "Tavik", bold: true, color: COLOURS.ink, size: 15 }),
          new TextRun({ text: `   ${title}`, color: COLOURS.muted, size: 15 }),
          new TextRun({ children: ["\t", PageNumber.CURRENT, " / ", PageNumber.TOTAL_PAGES], color: COLOURS.muted, size: 15 }),
        ],
      }),
    ],
  });
}
