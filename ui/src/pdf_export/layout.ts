// The A4 layout of a document: title block with facts and contents, headings, every kind of block, the
// sources section, page furniture, outline and links.
import type { PDFDocument, PDFPage } from "pdf-lib";

import { parseChartSpec, chartHeight, drawChart, type ChartSpec } from "../charts";
import {
  PALETTE,
  CALLOUT_TONES,
  applyNonBreakingSpaces,
  displayFormula,
  flashcardColumns,
  flashcardNumber,
  glossaryEntries,
  isLead,
  isSubtitle,
  parseCallout,
  prepareBlocks,
  quoteFormula,
  type Formula,
} from "../design";
import { citationNumbers, sourceReferenceParts, typedSectionNumbers, withoutSectionNumber } from "../documents/citations";
import { plainInline } from "../documents/inline";
import type { Language } from "../documents/language";
import { documentLocale } from "../documents/locale";
import { listEntries, listNumbers, type DocumentBlock, type ListBlock, type TableBlock, type TavikDocument } from "../documents/model";
import { PdfChartSurface } from "./chart_surface";
import { addPageLink, writeOutline, type OutlineEntry } from "./outline";
import { color as colorOf, drawBox, drawLine, drawRule } from "./draw";
import { inlineText, type InlineItem } from "./inline";
import { LineSetter, type Line } from "./lines";
import { MARGIN_LEFT, PageModel } from "./pages";
import { Shaper, type PdfFonts, type TextStyle } from "./shaper";
import { layoutTable, tableNeedsLandscape, tableStartHeight, type TableContext } from "./table";
import { missingCharactersWarning } from "./texts";

export interface PdfLayoutResult {
  pages: number;
  /** Share of the last page's usable height that is used, 0..1. */
  lastFill: number;
  /** Points used on the last page. */
  lastHeight: number;
  /** Sum of all vertical gaps requested, before squeezing. */
  gaps: number;
  warnings: string[];
}

export type Weight = "regular" | "medium" | "semibold";

export interface TextSpec {
  size: number;
  color: string;
  weight?: Weight;
  italic?: boolean;
  tnum?: boolean;
  /** Inline Markdown (default) or a literal text. */
  markdown?: boolean;
  tracking?: number;
  balanced?: boolean;
  anywhere?: boolean;
}

const FIXED = {
  sections: { de: "Abschnitte", en: "Sections" },
  sources: { de: "Quellen", en: "Sources" },
  pages: { de: "Seiten", en: "Pages" },
  date: { de: "Stand", en: "Date" },
  contents: { de: "Inhalt", en: "Contents" },
};

const HEADING_SIZES = [24, 21, 11.8, 10.2, 9.2, 9.2];
const HEADING_SPACE_BEFORE = [0, 0, 16, 12, 9, 9];
const HEADING_GAP_AFTER = [14, 13, 5, 4, 3, 3];

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

export function styleOf(spec: Pick<TextSpec, "color" | "weight" | "italic" | "tnum">): TextStyle {
  const style: TextStyle = { color: spec.color };
  if (spec.weight === "semibold") style.bold = true;
  if (spec.weight === "medium") style.medium = true;
  if (spec.italic) style.italic = true;
  if (spec.tnum) style.tnum = true;
  return style;
}

interface ContentsRow {
  page: PDFPage;
  top: number;
  section: number;
}

interface PageNumberSlot {
  page: PDFPage;
  x: number;
  baseline: number;
}

export class Typesetter implements TableContext {
  readonly shaper: Shaper;
  readonly model: PageModel;
  readonly language: Language;
  readonly citations: ReadonlyMap<number, number> | undefined;
  private readonly blocks: DocumentBlock[];
  private readonly outline: OutlineEntry[] = [];
  private readonly sectionTargets: { page: PDFPage; top: number }[] = [];
  private readonly contentsRows: ContentsRow[] = [];
  private pageCountSlot: PageNumberSlot | undefined;
  private afterTitle = false;
  private sectionCount = 0;
  private numberSections = false;
  private typedNumbers = false;
  /** Orientation to go back to with the next block after a landscape table. */
  private restoreLandscape: boolean | undefined;

  constructor(
    readonly pdf: PDFDocument,
    fonts: PdfFonts,
    readonly document: TavikDocument,
    squeeze: number,
  ) {
    this.shaper = new Shaper(fonts);
    this.language = documentLocale(document);
    this.model = new PageModel(pdf, squeeze, this.language);
    this.blocks = prepareBlocks(document);
    // Numbered as the prepared text cites them: a mark that names no source is gone from it.
    this.citations = document.sourceRefs.length > 0 ? citationNumbers({ ...document, blocks: this.blocks }) : undefined;
  }

  /* ---------------------------------------------------------------- text */

  items(text: string, spec: TextSpec): InlineItem[] {
    const base = styleOf(spec);
    const boldColor = spec.color === PALETTE.body || spec.color === PALETTE.muted ? PALETTE.ink : undefined;
    const options = { markdown: spec.markdown ?? true, accent: PALETTE.accent, ...(boldColor ? { boldColor } : {}) };
    return inlineText(this.shaper, text, base, this.citations ? { ...options, citations: this.citations } : options);
  }

  setter(text: string, spec: TextSpec): LineSetter {
    return new LineSetter(this.shaper, this.items(text, spec), { size: spec.size, tracking: spec.tracking ?? 0, anywhere: spec.anywhere ?? false });
  }

  lines(text: string, spec: TextSpec, width: number): Line[] {
    const setter = this.setter(text, spec);
    return spec.balanced ? setter.balanced(width) : setter.lines(width);
  }

  drawTextLine(line: Line, spec: TextSpec, x: number, top: number, width: number, lineHeight: number, align: "left" | "right" | "center" = "left"): void {
    drawLine(this.model.page, this.shaper, line, { x, y: top, width, lineHeight, size: spec.size, align, tracking: spec.tracking ?? 0 });
  }

  /** A literal single-line text drawn with its baseline `baseline` points below the page top. */
  label(text: string, spec: TextSpec, x: number, baseline: number, width: number, align: "left" | "right" | "center" = "left", page = this.model.page): number {
    const [line] = this.setter(text, { ...spec, markdown: false }).lines(Number.POSITIVE_INFINITY);
    if (!line) return 0;
    drawLine(page, this.shaper, line, { x, y: baseline - 0.36 * spec.size, width, lineHeight: 0, size: spec.size, align, tracking: spec.tracking ?? 0 });
    return line.width;
  }

  measure(text: string, spec: TextSpec): number {
    const lines = this.setter(text, { ...spec, markdown: false }).lines(Number.POSITIVE_INFINITY);
    return Math.max(0, ...lines.map((line) => line.width));
  }

  /** The text cut at its end until it and "…" fit the room. */
  truncate(text: string, spec: TextSpec, room: number): string {
    if (this.measure(text, spec) <= room) return text;
    const characters = [...text];
    let low = 0;
    let high = characters.length;
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (this.measure(`${characters.slice(0, middle).join("").trimEnd()}…`, spec) <= room) low = middle;
      else high = middle - 1;
    }
    return `${characters.slice(0, low).join("").trimEnd()}…`;
  }

  /** Sets a text block at the current position through the line placer. */
  flow(text: string, spec: TextSpec & { lineHeight: number; width: number; x?: number; keep?: number; align?: "left" | "right" | "center" }, background?: (first: number, count: number, top: number, height: number, isFirst: boolean) => void): Line[] {
    const lines = this.lines(text, spec, spec.width);
    const x = spec.x ?? MARGIN_LEFT;
    const options = { ...(spec.keep !== undefined ? { keep: spec.keep } : {}), ...(background ? { background } : {}) };
    this.model.placeLines(lines.length, spec.lineHeight, (index, top) => this.drawTextLine(lines[index]!, spec, x, top, spec.width, spec.lineHeight, spec.align), options);
    return lines;
  }

  hairline(widthPt = 0.6, x = MARGIN_LEFT, width = this.model.width): void {
    const top = this.model.top;
    drawRule(this.model.page, x, top, x + width, top, PALETTE.line, widthPt);
  }

  /* -------------------------------------------------------------- layout */

  run(): PdfLayoutResult {
    const model = this.model;
    model.newPage(false);
    const level2 = this.blocks.filter((block) => block.type === "heading" && block.level === 2).length;
    this.numberSections = level2 >= 2;
    this.typedNumbers = typedSectionNumbers(this.blocks);
    this.titleBlock(level2);
    this.blocks.forEach((block, index) => {
      if (this.restoreLandscape !== undefined) {
        const back = this.restoreLandscape;
        this.restoreLandscape = undefined;
        if (back !== model.landscape) model.newPage(back);
      }
      this.block(block, index);
      this.afterTitle = false;
    });
    this.sources();
    this.finish();
    const lastHeight = Math.max(0, model.pageTop - model.y);
    const warnings: string[] = [];
    const missing = this.shaper.missingWarning();
    if (missing.length > 0) warnings.push(missingCharactersWarning(missing)[this.language]);
    return {
      pages: model.pages.length,
      lastHeight,
      lastFill: Math.min(1, lastHeight / model.usable),
      gaps: model.gaps,
      warnings,
    };
  }

  private titleBlock(level2: number): void {
    const model = this.model;
    const width = model.width;
    const x = MARGIN_LEFT;
    this.label("Tavik", { size: 8.4, color: PALETTE.ink, weight: "semibold", tracking: -0.01 }, x, 54, width);
    const { size, lines } = this.titleLines(applyNonBreakingSpaces(this.document.title), 0.92 * width);
    const spec: TextSpec = { size, color: PALETTE.ink, weight: "semibold", tracking: -0.028 };
    const lineHeight = 1.1 * size;
    let top = 54 + 22;
    for (const line of lines.slice(0, 5)) {
      this.drawTextLine(line, spec, x, top, 0.92 * width, lineHeight);
      top += lineHeight;
    }
    model.y = model.pageHeight - top;
    model.down(22);
    this.hairline();
    const facts: { label: string; value: string; pages?: boolean }[] = [
      { label: FIXED.date[this.language], value: this.dateText() },
    ];
    if (level2 >= 2) facts.push({ label: FIXED.sections[this.language], value: String(level2) });
    if (this.document.sourceRefs.length > 0) facts.push({ label: FIXED.sources[this.language], value: String(this.document.sourceRefs.length) });
    facts.push({ label: FIXED.pages[this.language], value: "", pages: true });
    const column = Math.min(118, width / facts.length);
    const hairline = model.top;
    facts.forEach((fact, index) => {
      const left = x + index * column;
      this.label(fact.label, { size: 7.4, color: PALETTE.muted }, left, hairline + 15, column);
      if (fact.pages) this.pageCountSlot = { page: model.page, x: left, baseline: hairline + 29 };
      else this.label(fact.value, { size: 9, color: PALETTE.ink, weight: "medium", tnum: true }, left, hairline + 29, column);
    });
    model.down(40);
    this.hairline();
    model.down(34);
    if (level2 >= 5) this.contents();
    this.afterTitle = true;
  }

  /** The title at 33 pt, or at the first smaller size that needs at most two lines. */
  titleLines(title: string, width: number): { size: number; lines: Line[] } {
    let size = 33;
    let lines: Line[] = [];
    for (const candidate of [33, 30, 27, 24, 21, 19]) {
      size = candidate;
      lines = this.lines(title, { size, color: PALETTE.ink, weight: "semibold", markdown: false, tracking: -0.028, balanced: true }, width);
      if (lines.length <= 2) break;
    }
    return { size, lines };
  }

  private dateText(): string {
    const date = new Date(this.document.updatedAt);
    return new Intl.DateTimeFormat(this.language === "de" ? "de-DE" : "en-GB", {
      day: "numeric",
      month: "long",
      year: "numeric",
      timeZone: "UTC",
    }).format(date);
  }

  private headingText(text: string, level: number): string {
    return level === 2 && this.typedNumbers ? withoutSectionNumber(text) : text;
  }

  private contents(): void {
    const model = this.model;
    const width = model.width;
    const x = MARGIN_LEFT;
    model.ensure(40);
    this.label(FIXED.contents[this.language], { size: 7.4, color: PALETTE.muted }, x, model.top + 8, width);
    model.down(16);
    let section = 0;
    for (const block of this.blocks) {
      if (block.type !== "heading" || block.level !== 2) continue;
      section += 1;
      model.ensure(19);
      const top = model.top;
      this.label(twoDigits(section), { size: 8.4, color: PALETTE.accent, weight: "medium", tnum: true }, x, top + 13, 30);
      const textSpec: TextSpec = { size: 9.4, color: PALETTE.ink };
      const plain = plainInline(this.headingText(block.text, 2)).replace(/\s+/g, " ").trim();
      this.label(this.truncate(plain, textSpec, width - 90), textSpec, x + 30, top + 13, width - 90);
      this.contentsRows.push({ page: model.page, top, section });
      model.down(19);
      this.hairline(0.5);
    }
    this.hairline();
    model.down(34);
  }

  /* -------------------------------------------------------------- blocks */

  private keepWithNext(index: number): number {
    const next = this.blocks[index + 1];
    if (!next) return 39.2;
    if (next.type === "table") {
      const cards = flashcardColumns(next);
      if (cards && !this.cardsTooTall(next, cards)) return 96;
      return tableStartHeight(this, next);
    }
    if (next.type === "code" && next.language.trim().toLowerCase() === "chart") {
      const spec = parseChartSpec(next.text);
      if (spec) return chartHeight(spec, this.model.width) + 12;
    }
    if (next.type === "quote") return 70.4;
    return 39.2;
  }

  /** Whether a heading must go onto a landscape page with the wide table after it. */
  private wideTableAfter(index: number): boolean {
    const next = this.blocks[index + 1];
    return next?.type === "table" && !flashcardColumns(next) && tableNeedsLandscape(this, next);
  }

  heading(text: string, level: number, index: number, numbered: boolean): void {
    const model = this.model;
    const size = HEADING_SIZES[level - 1]!;
    const lineHeight = (level <= 2 ? 1.18 : 1.34) * size;
    const measure = level <= 2 ? Math.min(model.width, model.textWidth + 40) : model.textWidth;
    const spec: TextSpec = {
      size,
      color: level >= 5 ? PALETTE.muted : PALETTE.ink,
      weight: level <= 2 ? "medium" : "semibold",
      tracking: level <= 2 ? -0.018 : -0.006,
      balanced: true,
    };
    if (index >= 0 && this.wideTableAfter(index) && !model.landscape) {
      this.restoreAfterTable = model.landscape;
      model.turn(true);
    }
    const width = level <= 2 ? Math.min(model.width, model.textWidth + 40) : model.textWidth;
    const lines = this.lines(text, spec, width);
    const label = numbered ? 15 : 0;
    const keep = index >= 0 ? this.keepWithNext(index) : 39.2;
    const needed = label + lines.length * lineHeight + Math.min(keep, 0.6 * model.usable) + (level <= 2 ? 14 : 6);
    if (level <= 2) {
      if (!model.atTop && !this.afterTitle) {
        if (model.room < needed + 46) model.newPage();
        else {
          model.gap(22);
          this.hairline();
          model.gap(24);
        }
      } else model.ensure(needed);
    } else {
      model.space(HEADING_SPACE_BEFORE[level - 1]!);
      model.ensure(needed);
    }
    const target = { page: model.page, top: model.top };
    if (numbered) {
      this.sectionCount += 1;
      this.label(twoDigits(this.sectionCount), { size: 8, color: PALETTE.accent, weight: "medium", tnum: true }, MARGIN_LEFT, model.top + 8, 40);
      model.down(15);
    }
    if (level === 2 && numbered) this.sectionTargets.push(target);
    model.placeLines(lines.length, lineHeight, (line, top) => this.drawTextLine(lines[line]!, spec, MARGIN_LEFT, top, measure, lineHeight));
    if (level <= 3) {
      const plain = plainInline(text).replace(/\s+/g, " ").trim().slice(0, 200);
      this.outline.push({ level, title: plain.length > 0 ? plain : "…", page: target.page, top: target.top });
    }
    model.gap(HEADING_GAP_AFTER[level - 1]!);
  }

  private restoreAfterTable: boolean | undefined;

  private block(block: DocumentBlock, index: number): void {
    switch (block.type) {
      case "heading": {
        const numbered = block.level === 2 && this.numberSections;
        this.heading(this.headingText(block.text, block.level), block.level, index, numbered);
        return;
      }
      case "paragraph":
        this.paragraph(block.text, index);
        return;
      case "quote":
        this.quote(block.text);
        return;
      case "list":
        this.list(block);
        return;
      case "table":
        this.table(block);
        return;
      case "code":
        this.code(block.text, block.language);
        return;
      case "rule":
        this.rule();
        return;
      case "pageBreak":
        if (!this.model.atTop) this.model.newPage();
        return;
    }
  }

  private paragraph(text: string, index: number): void {
    const model = this.model;
    if (text.trim().length === 0) {
      model.down(8);
      return;
    }
    if (isSubtitle(this.blocks, index)) {
      const inner = text.trim().slice(1, -1);
      this.flow(inner, { size: 10.4, color: PALETTE.muted, lineHeight: 1.45 * 10.4, width: model.textWidth });
      model.gap(14);
      return;
    }
    const formula = displayFormula(text);
    if (formula) {
      this.formula(formula);
      return;
    }
    if (isLead(this.blocks, index)) {
      const size = 13.2;
      this.flow(text, { size, color: PALETTE.ink, lineHeight: 1.46 * size, width: Math.min(model.width, model.textWidth + 30), tracking: -0.008 });
      model.gap(16);
      return;
    }
    this.flow(text, { size: 10, color: PALETTE.body, lineHeight: 15.6, width: model.textWidth });
    model.gap(8);
  }

  private formula(formula: Formula): void {
    const model = this.model;
    model.space(4);
    const width = model.width;
    const spec: TextSpec = { size: 13, color: PALETTE.ink, markdown: false };
    const text = [formula.formula, ...formula.cites].join(" ");
    const lines = this.lines(text, spec, width - 40);
    const lineHeight = 18.46;
    const height = 30 + lines.length * lineHeight;
    model.ensure(Math.min(height, model.usable));
    model.down(15);
    model.placeLines(
      lines.length,
      lineHeight,
      (line, top) => this.drawTextLine(lines[line]!, spec, MARGIN_LEFT + 20, top, width - 40, lineHeight, "center"),
      {
        background: (first, count, top, pieceHeight) => {
          const start = first === 0 ? 15 : 0;
          const end = first + count === lines.length ? 15 : 0;
          drawBox(model.page, MARGIN_LEFT, top - start, width, pieceHeight + start + end, { fill: PALETTE.panel, radius: 8 });
        },
      },
    );
    model.down(15);
    model.gap(14);
  }

  private quote(text: string): void {
    const model = this.model;
    const formula = quoteFormula(text);
    if (formula) {
      this.formula(formula);
      return;
    }
    const callout = parseCallout(text);
    if (callout.tone === "quote" && callout.label === undefined) {
      model.space(8);
      const size = 12.4;
      const lineHeight = 17.608;
      const x = MARGIN_LEFT + 18;
      this.flow(text, { size, color: PALETTE.ink, lineHeight, width: model.textWidth - 18, x, keep: 2, tracking: -0.008 }, (_, __, top, height) => {
        drawRule(model.page, MARGIN_LEFT + 0.8, top, MARGIN_LEFT + 0.8, top + height, PALETTE.ink, 1.6);
      });
      model.gap(16);
      return;
    }
    const tone = CALLOUT_TONES[callout.tone];
    const body = callout.body.trim();
    const spec: TextSpec = { size: 9.8, color: PALETTE.body };
    const width = model.width;
    const measure = Math.min(width - 32, model.textWidth + 20);
    const lines = body.length > 0 ? this.lines(body, spec, measure) : [];
    model.space(4);
    model.ensure(41 + Math.min(lines.length, 2) * 14.7);
    const labelPage = model.page;
    const labelTop = model.top;
    model.down(29);
    const drawHead = () => {
      drawBox(labelPage, MARGIN_LEFT, labelTop, width, 29, { fill: tone.tint, radius: [8, 8, 0, 0] });
      const dotY = labelTop + 17;
      labelPage.drawCircle({ x: MARGIN_LEFT + 18.7, y: labelPage.getHeight() - dotY, size: 2.7, color: colorOf(tone.colour) });
      if (callout.label !== undefined) {
        this.label(callout.label, { size: 8.4, color: tone.ink, weight: "semibold" }, MARGIN_LEFT + 27, dotY + 3, width - 43, "left", labelPage);
      }
    };
    if (lines.length === 0) {
      drawBox(labelPage, MARGIN_LEFT, labelTop, width, 41, { fill: tone.tint, radius: 8 });
      drawHead();
      model.down(12);
      model.gap(12);
      return;
    }
    let headDrawn = false;
    model.placeLines(
      lines.length,
      14.7,
      (line, top) => this.drawTextLine(lines[line]!, spec, MARGIN_LEFT + 16, top, measure, 14.7),
      {
        keep: 2,
        background: (first, count, top, height, isFirst) => {
          const last = first + count === lines.length;
          if (isFirst && model.page === labelPage && !headDrawn) {
            headDrawn = true;
            drawBox(model.page, MARGIN_LEFT, labelTop, width, top - labelTop + height + (last ? 12 : 0), { fill: tone.tint, radius: last ? 8 : [8, 8, 0, 0] });
            drawHead();
            return;
          }
          if (isFirst && !headDrawn) {
            // The lines moved to a new page: the head goes with them.
            headDrawn = true;
            drawBox(model.page, MARGIN_LEFT, top - 29, width, 29 + height + (last ? 12 : 0), { fill: tone.tint, radius: last ? 8 : [8, 8, 0, 0] });
            const dotY = top - 12;
            model.page.drawCircle({ x: MARGIN_LEFT + 18.7, y: model.page.getHeight() - dotY, size: 2.7, color: colorOf(tone.colour) });
            if (callout.label !== undefined) {
              this.label(callout.label, { size: 8.4, color: tone.ink, weight: "semibold" }, MARGIN_LEFT + 27, dotY + 3, width - 43);
            }
            return;
          }
          drawBox(model.page, MARGIN_LEFT, top - 12, width, height + 12 + (last ? 12 : 0), { fill: tone.tint, radius: last ? [0, 0, 8, 8] : 0 });
        },
      },
    );
    model.down(12);
    model.gap(12);
  }

  private list(list: ListBlock): void {
    const model = this.model;
    const glossary = glossaryEntries(list);
    if (glossary) {
      this.glossary(glossary);
      return;
    }
    model.space(1);
    const entries = listEntries(list);
    const numbers = listNumbers(list);
    const numberSpec: TextSpec = { size: 10, color: PALETTE.muted, weight: "medium", tnum: true };
    const widestNumber = Math.max(0, ...numbers.map((number) => (number === undefined ? 0 : this.measure(`${number}.`, numberSpec))));
    entries.forEach((entry, index) => {
      const indent = 16 * entry.level;
      const column =
        entry.marker === "number" ? Math.max(17, widestNumber + 7) : entry.marker === "todo" || entry.marker === "done" ? 18 : 14;
      const x = MARGIN_LEFT + indent + column;
      const width = Math.max(20, model.textWidth - indent - column);
      const spec: TextSpec = { size: 10, color: entry.marker === "done" ? PALETTE.muted : PALETTE.body };
      const lines = this.lines(entry.text.length > 0 ? entry.text : " ", spec, width);
      model.placeLines(
        lines.length,
        15.2,
        (line, top) => {
          if (line === 0) this.listMarker(entry.marker, entry.level, numbers[index], MARGIN_LEFT + indent, column, top, numberSpec);
          this.drawTextLine(lines[line]!, spec, x, top, width, 15.2);
        },
        { keep: 2 },
      );
      model.gap(index === entries.length - 1 ? 9 : 3);
    });
  }

  private listMarker(marker: string, level: number, number: number | undefined, x: number, column: number, top: number, numberSpec: TextSpec): void {
    const page = this.model.page;
    const middle = top + 7.6;
    if (marker === "number") {
      this.label(`${number ?? 1}.`, numberSpec, x, top + 11.4, column - 7, "right");
    } else if (marker === "todo") {
      drawBox(page, x, middle - 4.4, 8.8, 8.8, { stroke: PALETTE.faint, strokeWidth: 0.8, radius: 2.2 });
    } else if (marker === "done") {
      drawBox(page, x, middle - 4.4, 8.8, 8.8, { fill: PALETTE.ink, radius: 2.2 });
      page.drawSvgPath("M2.2 4.6 L3.8 6.2 L6.8 2.8", {
        x,
        y: page.getHeight() - (middle - 4.4),
        borderColor: colorOf("#FFFFFF"),
        borderWidth: 1.1,
      });
    } else if (level === 0) {
      page.drawCircle({ x: x + 3, y: page.getHeight() - middle, size: 1.8, color: colorOf(PALETTE.ink) });
    } else if (level === 1) {
      page.drawCircle({ x: x + 3, y: page.getHeight() - middle, size: 1.8, borderColor: colorOf(PALETTE.muted), borderWidth: 0.7 });
    } else {
      drawRule(page, x + 1, middle, x + 6, middle, PALETTE.muted, 0.9);
    }
  }

  private glossary(entries: { term: string; text: string }[]): void {
    const model = this.model;
    model.space(4);
    const termSpec: TextSpec = { size: 9.6, color: PALETTE.ink, weight: "medium" };
    const textSpec: TextSpec = { size: 10, color: PALETTE.body };
    const widest = Math.max(0, ...entries.map((entry) => this.measure(plainInline(entry.term), termSpec)));
    const termColumn = Math.min(0.3 * model.width, Math.max(60, widest + 4));
    const textX = MARGIN_LEFT + termColumn + 18;
    const textWidth = Math.max(40, model.width - termColumn - 18);
    for (const entry of entries) {
      const termLines = this.lines(entry.term, termSpec, termColumn);
      const lines = this.lines(entry.text.length > 0 ? entry.text : " ", textSpec, textWidth);
      model.ensure(8 + 7 + 2 * 15);
      model.down(8);
      this.hairline(0.5);
      model.down(7);
      const count = Math.max(lines.length, termLines.length);
      model.placeLines(
        count,
        15,
        (line, top) => {
          if (termLines[line]) this.drawTextLine(termLines[line]!, termSpec, MARGIN_LEFT, top, termColumn, 15);
          if (lines[line]) this.drawTextLine(lines[line]!, textSpec, textX, top, textWidth, 15);
        },
        { keep: 2 },
      );
    }
    model.down(8);
    this.hairline(0.5);
    model.gap(18);
  }

  private cardsTooTall(table: TableBlock, columns: { front: number; back: number }): boolean {
    const width = (this.model.width - 12) / 2 - 30;
    return table.rows.some((row) => this.cardHeight(row[columns.front] ?? "", row[columns.back] ?? "", width) > 0.8 * this.model.usable);
  }

  private cardHeight(front: string, back: string, width: number): number {
    const frontLines = this.lines(front, { size: 10.4, color: PALETTE.ink, weight: "medium" }, width).length;
    const backLines = this.lines(back, { size: 9.4, color: PALETTE.body }, width).length;
    return 31 + frontLines * 1.4 * 10.4 + 17 + backLines * 1.5 * 9.4 + 15;
  }

  private table(table: TableBlock): void {
    const cards = flashcardColumns(table);
    if (cards && !this.cardsTooTall(table, cards)) {
      this.flashcards(table, cards);
      return;
    }
    const before = this.restoreAfterTable ?? this.model.landscape;
    const turned = layoutTable(this, table);
    if (turned || this.restoreAfterTable !== undefined) this.restoreLandscape = before;
    this.restoreAfterTable = undefined;
  }

  private flashcards(table: TableBlock, columns: { front: number; back: number; index?: number }): void {
    const model = this.model;
    model.space(6);
    const cardWidth = (model.width - 12) / 2;
    const inner = cardWidth - 30;
    const frontSpec: TextSpec = { size: 10.4, color: PALETTE.ink, weight: "medium" };
    const backSpec: TextSpec = { size: 9.4, color: PALETTE.body };
    for (let start = 0; start < table.rows.length; start += 2) {
      const cards = table.rows.slice(start, start + 2).map((row, offset) => {
        const front = this.lines(row[columns.front] ?? "", frontSpec, inner);
        const back = this.lines(row[columns.back] ?? "", backSpec, inner);
        const height = 31 + front.length * 1.4 * 10.4 + 17 + back.length * 1.5 * 9.4 + 15;
        return { front, back, height, number: flashcardNumber(row, columns, start + offset + 1) };
      });
      const height = Math.max(...cards.map((card) => card.height));
      model.ensure(height + 12);
      const top = model.top;
      cards.forEach((card, offset) => {
        const x = MARGIN_LEFT + offset * (cardWidth + 12);
        drawBox(model.page, x, top, cardWidth, height, { fill: PALETTE.panel, radius: 8 });
        this.label(card.number.padStart(2, "0"), { size: 7.6, color: PALETTE.accent, weight: "medium", tnum: true }, x + 15, top + 15 + 7.6, inner);
        let lineTop = top + 31;
        for (const line of card.front) {
          this.drawTextLine(line, frontSpec, x + 15, lineTop, inner, 1.4 * 10.4);
          lineTop += 1.4 * 10.4;
        }
        lineTop += 8;
        drawRule(model.page, x + 15, lineTop, x + 15 + inner, lineTop, PALETTE.lineStrong, 0.5);
        lineTop += 9;
        for (const line of card.back) {
          this.drawTextLine(line, backSpec, x + 15, lineTop, inner, 1.5 * 9.4);
          lineTop += 1.5 * 9.4;
        }
      });
      model.down(height);
      model.gap(12);
    }
    model.gap(8);
  }

  private code(text: string, language: string): void {
    const model = this.model;
    if (language.trim().toLowerCase() === "chart") {
      const spec = parseChartSpec(text);
      if (spec) {
        this.chart(spec);
        return;
      }
    }
    model.space(4);
    const width = model.width;
    const spec: TextSpec = { size: 8.6, color: PALETTE.ink, markdown: false, anywhere: true };
    const source = text.replace(/\t/g, "    ").replace(/\r\n?/g, "\n");
    const lines = this.lines(source.length > 0 ? source : " ", spec, width - 26);
    const lineHeight = 13.33;
    model.ensure(26 + Math.min(lines.length, 2) * lineHeight);
    model.down(13);
    model.placeLines(
      lines.length,
      lineHeight,
      (line, top) => this.drawTextLine(lines[line]!, spec, MARGIN_LEFT + 13, top, width - 26, lineHeight),
      {
        background: (first, count, top, height) => {
          const before = first === 0 ? 13 : 0;
          const after = first + count === lines.length ? 13 : 0;
          drawBox(model.page, MARGIN_LEFT, top - before, width, height + before + after, { fill: PALETTE.panel, radius: 8 });
        },
      },
    );
    model.down(13);
    model.gap(10);
  }

  private chart(spec: ChartSpec): void {
    const model = this.model;
    const stats = spec.type === "stats";
    const width = model.width;
    const height = chartHeight(spec, width);
    model.space(stats ? 4 : 8);
    model.ensure(height + 18);
    const surface = new PdfChartSurface(this, model.page, MARGIN_LEFT, model.top);
    drawChart(surface, spec, width, height, this.language);
    model.down(height + (stats ? 26 : 18));
  }

  private rule(): void {
    const model = this.model;
    model.ensure(30);
    if (model.atTop) return;
    model.down(12);
    this.hairline();
    model.gap(16);
  }

  /* ------------------------------------------------------------- sources */

  private sources(): void {
    const references = this.document.sourceRefs;
    if (references.length === 0) return;
    const model = this.model;
    if (this.restoreLandscape !== undefined) {
      const back = this.restoreLandscape;
      this.restoreLandscape = undefined;
      if (back !== model.landscape) model.newPage(back);
    }
    this.afterTitle = false;
    this.heading(FIXED.sources[this.language], 2, -1, false);
    const width = model.textWidth - 24;
    references.forEach((reference, index) => {
      const parts = sourceReferenceParts(reference, this.language);
      if (index > 0) {
        model.ensure(40.4);
        model.down(7);
        this.hairline(0.5, MARGIN_LEFT, model.textWidth);
        model.down(7);
      }
      const number = twoDigits(index + 1);
      const labelText = `**${escapeMarkdown(parts.label)}**${escapeMarkdown(parts.details)}`;
      const spec: TextSpec = { size: 8.8, color: PALETTE.muted };
      const lines = this.lines(labelText, spec, width);
      let first = true;
      model.placeLines(lines.length, 13.2, (line, top) => {
        if (first) {
          this.label(number, { size: 8.8, color: PALETTE.accent, weight: "medium", tnum: true }, MARGIN_LEFT, top + 9.8, 24);
          first = false;
        }
        this.drawTextLine(lines[line]!, spec, MARGIN_LEFT + 24, top, width, 13.2);
      }, { keep: 2 });
      if (parts.excerpt !== undefined) {
        const quoted = this.language === "de" ? `„${parts.excerpt}“` : `“${parts.excerpt}”`;
        this.flow(quoted, { size: 8.2, color: PALETTE.muted, lineHeight: 12.3, width, x: MARGIN_LEFT + 24, markdown: false });
      }
    });
    model.gap(8);
  }

  /* -------------------------------------------------------------- finish */

  private finish(): void {
    const pages = this.model.pages;
    const count = pages.length;
    // The title is a literal text, as in the title block: its asterisks and brackets are shown as written.
    const title = this.document.title.replace(/\s+/g, " ").trim();
    const furniture: TextSpec = { size: 7.4, color: PALETTE.muted };
    pages.forEach((page, index) => {
      const width = page.getWidth() - 112;
      const baseline = page.getHeight() - 34;
      const brand = this.label("Tavik", { size: 7.4, color: PALETTE.ink, weight: "semibold" }, MARGIN_LEFT, baseline, width, "left", page);
      const counter = count >= 2 ? `${index + 1} / ${count}` : "";
      const counterWidth = counter ? this.measure(counter, { ...furniture, tnum: true }) + 12 : 0;
      const room = width - brand - 9 - counterWidth;
      if (room > 10) this.label(this.truncate(title, furniture, room), furniture, MARGIN_LEFT + brand + 9, baseline, room, "left", page);
      if (counter) this.label(counter, { ...furniture, tnum: true }, MARGIN_LEFT, baseline, width, "right", page);
    });
    if (this.pageCountSlot) {
      const slot = this.pageCountSlot;
      this.label(String(count), { size: 9, color: PALETTE.ink, weight: "medium", tnum: true }, slot.x, slot.baseline, 100, "left", slot.page);
    }
    for (const row of this.contentsRows) {
      const target = this.sectionTargets[row.section - 1];
      if (!target) continue;
      const pageNumber = pages.indexOf(target.page) + 1;
      const width = row.page.getWidth() - 112;
      this.label(String(pageNumber), { size: 8.4, color: PALETTE.muted, tnum: true }, MARGIN_LEFT, row.top + 13, width, "right", row.page);
      addPageLink(row.page, MARGIN_LEFT, row.top, MARGIN_LEFT + width, row.top + 19, target.page, target.top);
    }
    if (this.outline.length >= 2) writeOutline(this.pdf, this.outline);
  }
}

function escapeMarkdown(text: string): string {
  return text.replace(/[\\*`[\]]/g, "\\$&");
}


/** Typesets the document into the PDF document and tells how full the pages are. */
export function layoutPdf(pdf: PDFDocument, fonts: PdfFonts, document: TavikDocument, squeeze = 1): PdfLayoutResult {
  return new Typesetter(pdf, fonts, document, squeeze).run();
}
