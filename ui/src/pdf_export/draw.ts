// Drawing shaped lines and simple shapes onto a pdf-lib page. Positions are measured from the top of
// the page (y grows downwards) and converted here.
import {
  LineCapStyle,
  PDFName,
  PDFPage,
  PDFString,
  beginText,
  endText,
  rgb,
  setCharacterSpacing,
  setFillingColor,
  setFontAndSize,
  setTextMatrix,
  showText,
  type PDFFont,
  type PDFOperator,
  type PDFPageDrawLineOptions,
  type PDFPageDrawRectangleOptions,
  type PDFPageDrawSVGOptions,
  type RGB,
} from "pdf-lib";

import type { Line } from "./lines";
import { TONE_COLORS, uriLiteral, type Shaper, type TextStyle } from "./shaper";
import { OVERLINE, VECTOR_SYMBOLS } from "./symbols";

/** Leaves out members whose value is undefined (pdf-lib's options take no undefined values). */
export function defined<T extends object>(options: { [K in keyof T]: T[K] | undefined }): T {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(options)) if (value !== undefined) out[key] = value;
  return out as T;
}

export function color(hex: string): RGB {
  const value = Number.parseInt(hex.slice(1, 7), 16);
  return rgb(((value >> 16) & 0xff) / 255, ((value >> 8) & 0xff) / 255, (value & 0xff) / 255);
}

const fontKeys = new WeakMap<PDFPage, Map<PDFFont, PDFName>>();

function fontKey(page: PDFPage, font: PDFFont): PDFName {
  let keys = fontKeys.get(page);
  if (!keys) {
    keys = new Map();
    fontKeys.set(page, keys);
  }
  let key = keys.get(font);
  if (!key) {
    key = page.node.newFontDictionary(font.name, font.ref);
    keys.set(font, key);
  }
  return key;
}

/** An SVG path of a rectangle with rounded corners, from its top-left corner, y downwards. */
export function roundedRectPath(width: number, height: number, radius: number | readonly number[]): string {
  const limit = Math.max(0, Math.min(width, height) / 2);
  const [tl, tr, br, bl] = (typeof radius === "number" ? [radius, radius, radius, radius] : radius).map((r) =>
    Math.max(0, Math.min(r ?? 0, limit)),
  ) as [number, number, number, number];
  return [
    `M${tl} 0`,
    `H${width - tr}`,
    tr > 0 ? `A${tr} ${tr} 0 0 1 ${width} ${tr}` : "",
    `V${height - br}`,
    br > 0 ? `A${br} ${br} 0 0 1 ${width - br} ${height}` : "",
    `H${bl}`,
    bl > 0 ? `A${bl} ${bl} 0 0 1 0 ${height - bl}` : "",
    `V${tl}`,
    tl > 0 ? `A${tl} ${tl} 0 0 1 ${tl} 0` : "",
    "Z",
  ].join(" ");
}

export interface BoxStyle {
  fill?: string;
  stroke?: string;
  strokeWidth?: number;
  radius?: number | readonly number[];
  opacity?: number;
}

/** A rectangle; x and top in page coordinates from the top-left corner. */
export function drawBox(page: PDFPage, x: number, top: number, width: number, height: number, style: BoxStyle): void {
  if (!(width > 0) || !(height > 0)) return;
  const y = page.getHeight() - top;
  const radius = style.radius ?? 0;
  const rounded = typeof radius === "number" ? radius > 0 : radius.some((r) => r > 0);
  const fill = style.fill ? color(style.fill) : undefined;
  const stroke = style.stroke ? color(style.stroke) : undefined;
  const borderWidth = stroke ? (style.strokeWidth ?? 0.6) : undefined;
  if (!rounded) {
    page.drawRectangle(defined<PDFPageDrawRectangleOptions>({
      x,
      y: y - height,
      width,
      height,
      color: fill,
      borderColor: stroke,
      borderWidth,
      opacity: style.opacity,
      borderOpacity: style.opacity,
    }));
    return;
  }
  page.drawSvgPath(roundedRectPath(width, height, radius), defined<PDFPageDrawSVGOptions>({
    x,
    y,
    color: fill,
    borderColor: stroke,
    borderWidth,
    opacity: style.opacity,
    borderOpacity: style.opacity,
  }));
}

/** A line between two points in page coordinates from the top-left corner. */
export function drawRule(
  page: PDFPage,
  x1: number,
  y1: number,
  x2: number,
  y2: number,
  hex: string,
  width: number,
  options: { opacity?: number; dash?: readonly number[]; round?: boolean } = {},
): void {
  const height = page.getHeight();
  page.drawLine(defined<PDFPageDrawLineOptions>({
    start: { x: x1, y: height - y1 },
    end: { x: x2, y: height - y2 },
    thickness: width,
    color: color(hex),
    opacity: options.opacity,
    dashArray: options.dash ? [...options.dash] : undefined,
    lineCap: options.round ? LineCapStyle.Round : undefined,
  }));
}

/** Adds a link annotation with a URI action and no border; the rectangle is in page coordinates from the top. */
export function addUriLink(page: PDFPage, x1: number, top: number, x2: number, bottom: number, href: string): void {
  const height = page.getHeight();
  const context = page.doc.context;
  const annotation = context.obj({
    Type: "Annot",
    Subtype: "Link",
    Rect: [x1, height - bottom, x2, height - top],
    Border: [0, 0, 0],
    A: { Type: "Action", S: "URI", URI: PDFString.of(uriLiteral(href)) },
  });
  page.node.addAnnot(context.register(annotation));
}

export interface DrawLineOptions {
  x: number;
  /** Top of the line box, from the page top. */
  y: number;
  width: number;
  lineHeight: number;
  /** Base size of the line's text. */
  size: number;
  align?: "left" | "right" | "center";
  tracking?: number;
}

const SKEW = Math.round(Math.tan((10 * Math.PI) / 180) * 10_000) / 10_000;

function round(value: number): number {
  return Math.round(value * 100) / 100;
}

/** Draws one line of shaped text. */
export function drawLine(page: PDFPage, shaper: Shaper, line: Line, options: DrawLineOptions): void {
  const pageHeight = page.getHeight();
  const baseline = options.y + (options.lineHeight + 0.72 * options.size) / 2;
  const tracking = options.tracking ?? 0;
  let x = options.x;
  if (options.align === "right") x += options.width - line.width;
  else if (options.align === "center") x += (options.width - line.width) / 2;

  // Code boxes go under the text.
  let cursor = x;
  for (const item of line.items) {
    if (item.segment.kind === "text" && item.segment.style.code && !item.space) {
      const height = 1.24 * item.size;
      drawBox(page, cursor - 1.5, baseline - 0.92 * item.size, item.width + 3, height, { fill: "#F4F4F5", radius: 2.5 });
    }
    cursor += item.width;
  }

  let link: { href: string; start: number; end: number } | null = null;
  const links: { href: string; start: number; end: number }[] = [];
  // All text runs of the line go into one text object; shapes are drawn after it.
  const text: PDFOperator[] = [];
  const shapes: (() => void)[] = [];
  const showRun = (content: string, style: TextStyle, size: number, x: number, y: number, spacing: number) => {
    const font = shaper.font(style);
    text.push(
      setFillingColor(color(style.color)),
      setFontAndSize(fontKey(page, font), round(size)),
      setCharacterSpacing(round(spacing)),
      setTextMatrix(1, 0, style.italic ? SKEW : 0, 1, round(x), round(y)),
      showText(font.encodeText(content)),
    );
  };
  cursor = x;
  for (const item of line.items) {
    const segment = item.segment;
    const style = segment.style;
    const raise = style.cite ? 0.66 * options.size : 0;
    const y = pageHeight - baseline + raise;
    const start = cursor;
    if (segment.kind === "text") {
      if (!item.space) showRun(segment.text, style, item.size, start, y, tracking * item.size);
    } else if (segment.over !== undefined) {
      showRun(segment.over, style, item.size, start, y, 0);
      const top = pageHeight - y - 0.84 * item.size;
      shapes.push(() => drawRule(page, start + 0.04 * item.width, top, start + 0.96 * item.width, top, style.color, 0.06 * item.size));
    } else if (segment.symbol !== OVERLINE) {
      const symbol = VECTOR_SYMBOLS.get(segment.symbol);
      if (symbol) {
        const hex = segment.tone ? TONE_COLORS[segment.tone] : style.color;
        const scale = item.size / 1000;
        shapes.push(() => {
          if (symbol.fill) page.drawSvgPath(symbol.fill, { x: start, y, scale, color: color(hex) });
          if (symbol.stroke) {
            page.drawSvgPath(symbol.stroke, {
              x: start,
              y,
              scale,
              borderColor: color(hex),
              borderWidth: (style.bold ? 95 : 70) * (symbol.weight ?? 1),
              borderLineCap: LineCapStyle.Round,
            });
          }
        });
      }
    }
    const href = style.href;
    if (href !== undefined && link && link.href === href) link.end = cursor + item.width;
    else {
      link = href !== undefined ? { href, start: cursor, end: cursor + item.width } : null;
      if (link) links.push(link);
    }
    cursor += item.width;
  }
  if (text.length > 0) page.pushOperators(beginText(), ...text, endText());
  for (const shape of shapes) shape();
  for (const stretch of links) {
    const underline = baseline + 0.16 * options.size;
    drawRule(page, stretch.start, underline, stretch.end, underline, "#1463FF", 0.45, { opacity: 0.55 });
    addUriLink(page, stretch.start, options.y, stretch.end, options.y + options.lineHeight, stretch.href);
  }
}
