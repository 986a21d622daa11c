// The page model of the PDF layout: A4 pages, the current position, gaps that a squeeze factor can
// tighten, and the placing of lines with keep and widow rules.
import type { PDFDocument, PDFPage } from "pdf-lib";

import { DocumentError, type Language } from "../documents/language";
import { PDF_TEXTS } from "./texts";

export const A4_WIDTH = 595.28;
export const A4_HEIGHT = 841.89;
export const MARGIN_LEFT = 56;
export const MARGIN_RIGHT = 56;
export const MARGIN_TOP = 60;
export const MARGIN_BOTTOM = 66;
export const MAX_PAGES = 500;
export const TEXT_MEASURE = 432;

const EPSILON = 1e-6;

/** Draws one line whose box starts `top` points below the page top. */
export type LineDrawer = (index: number, top: number) => void;
/** Draws behind a piece of lines before they are drawn: first line, count, top of the piece, its height. */
export type PieceBackground = (first: number, count: number, top: number, height: number, isFirstPiece: boolean) => void;

export class PageModel {
  readonly pages: PDFPage[] = [];
  page!: PDFPage;
  /** Height above the page bottom of the current position. */
  y = 0;
  gaps = 0;
  landscape = false;

  constructor(
    private readonly pdf: PDFDocument,
    readonly squeeze: number,
    private readonly language: Language,
  ) {}

  get pageWidth(): number {
    return this.page.getWidth();
  }

  get pageHeight(): number {
    return this.page.getHeight();
  }

  /** The width between the margins. */
  get width(): number {
    return this.pageWidth - MARGIN_LEFT - MARGIN_RIGHT;
  }

  get textWidth(): number {
    return Math.min(this.width, TEXT_MEASURE);
  }

  get pageTop(): number {
    return this.pageHeight - MARGIN_TOP;
  }

  get usable(): number {
    return this.pageHeight - MARGIN_TOP - MARGIN_BOTTOM;
  }

  get room(): number {
    return this.y - MARGIN_BOTTOM;
  }

  get atTop(): boolean {
    return this.y >= this.pageTop - EPSILON;
  }

  /** The current position as a distance from the page top (what the drawing helpers take). */
  get top(): number {
    return this.pageHeight - this.y;
  }

  newPage(landscape = this.landscape): void {
    if (this.pages.length >= MAX_PAGES) throw new DocumentError(PDF_TEXTS.tooManyPages, this.language);
    this.landscape = landscape;
    this.page = this.pdf.addPage(landscape ? [A4_HEIGHT, A4_WIDTH] : [A4_WIDTH, A4_HEIGHT]);
    this.pages.push(this.page);
    this.y = this.pageTop;
  }

  /** Turns to the orientation: the current page when nothing is on it yet, else a fresh page. */
  turn(landscape: boolean): void {
    if (landscape === this.landscape) return;
    if (this.atTop && this.untouched()) {
      this.landscape = landscape;
      this.page.setSize(landscape ? A4_HEIGHT : A4_WIDTH, landscape ? A4_WIDTH : A4_HEIGHT);
      this.y = this.pageTop;
      return;
    }
    this.newPage(landscape);
  }

  private untouched(): boolean {
    return this.page.node.Contents() === undefined;
  }

  ensure(height: number): void {
    if (!this.atTop && height > this.room + EPSILON) this.newPage();
  }

  gap(height: number): void {
    this.gaps += height;
    this.y -= height * this.squeeze;
  }

  space(height: number): void {
    if (!this.atTop) this.gap(height);
  }

  down(height: number): void {
    this.y -= height;
  }

  /**
   * Places `count` lines of `lineHeight`, continuing on new pages: a first piece shorter than `keep` lines
   * moves to a new page, a piece of one line is not left alone at a page bottom, and no single line is
   * carried over when it can be avoided. At least one line is drawn per page, so nothing loops.
   */
  placeLines(count: number, lineHeight: number, draw: LineDrawer, options: { keep?: number; background?: PieceBackground } = {}): void {
    let index = 0;
    let first = true;
    while (index < count) {
      const remaining = count - index;
      let fit = Math.floor((this.room + EPSILON) / lineHeight);
      if (first && options.keep !== undefined && fit < Math.min(options.keep, remaining) && !this.atTop) {
        this.newPage();
        continue;
      }
      if (fit < remaining) {
        if (fit < 2 && !this.atTop) {
          this.newPage();
          continue;
        }
        if (remaining - fit === 1) {
          if (fit > 2) fit -= 1;
          else if (!this.atTop) {
            this.newPage();
            continue;
          }
        }
      }
      const take = Math.max(1, Math.min(fit, remaining));
      options.background?.(index, take, this.top, take * lineHeight, first);
      for (let line = 0; line < take; line += 1) {
        draw(index + line, this.top);
        this.y -= lineHeight;
      }
      index += take;
      first = false;
      if (index < count) this.newPage();
    }
  }
}
