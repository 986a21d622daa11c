// The chart drawing surface on a PDF page: chart coordinates (points from the top-left corner of the chart
// box) mapped onto the page, texts set with the embedded fonts.
import type { PDFPage } from "pdf-lib";

import type { ChartSurface, CircleStyle, FontWeight, LineStyle, Point, PolyStyle, RectStyle, TextStyle } from "../charts";
import { color, defined, drawBox, drawRule } from "./draw";

export interface SurfaceText {
  label(text: string, spec: { size: number; color: string; weight?: "regular" | "medium" | "semibold"; tnum?: boolean }, x: number, baseline: number, width: number, align: "left" | "right" | "center", page: PDFPage): number;
  measure(text: string, spec: { size: number; color: string; weight?: "regular" | "medium" | "semibold"; tnum?: boolean }): number;
}

function weightName(weight: FontWeight): "regular" | "medium" | "semibold" {
  return weight >= 600 ? "semibold" : weight >= 500 ? "medium" : "regular";
}

export class PdfChartSurface implements ChartSurface {
  constructor(
    private readonly text_: SurfaceText,
    private readonly page: PDFPage,
    private readonly left: number,
    private readonly top: number,
  ) {}

  rect(x: number, y: number, width: number, height: number, style: RectStyle): void {
    drawBox(this.page, this.left + x, this.top + y, width, height, style);
  }

  line(x1: number, y1: number, x2: number, y2: number, style: LineStyle): void {
    drawRule(this.page, this.left + x1, this.top + y1, this.left + x2, this.top + y2, style.stroke, style.width, defined({ opacity: style.opacity, dash: style.dash }));
  }

  poly(points: readonly Point[], style: PolyStyle): void {
    if (points.length < 2) return;
    const path = points.map(([x, y], index) => `${index === 0 ? "M" : "L"}${x} ${y}`).join(" ") + (style.close ? " Z" : "");
    this.page.drawSvgPath(
      path,
      defined({
        x: this.left,
        y: this.page.getHeight() - this.top,
        color: style.fill ? color(style.fill) : undefined,
        borderColor: style.stroke ? color(style.stroke) : undefined,
        borderWidth: style.stroke ? (style.width ?? 1) : undefined,
        opacity: style.opacity,
        borderOpacity: style.opacity,
      }),
    );
  }

  circle(cx: number, cy: number, r: number, style: CircleStyle): void {
    this.page.drawCircle(
      defined({
        x: this.left + cx,
        y: this.page.getHeight() - (this.top + cy),
        size: r,
        color: style.fill ? color(style.fill) : undefined,
        borderColor: style.stroke ? color(style.stroke) : undefined,
        borderWidth: style.stroke ? (style.width ?? 1) : undefined,
      }),
    );
  }

  text(text: string, x: number, y: number, style: TextStyle): void {
    const spec = defined<{ size: number; color: string; weight?: "regular" | "medium" | "semibold"; tnum?: boolean }>({
      size: style.size,
      color: style.color,
      weight: weightName(style.weight),
      tnum: style.tnum,
    });
    const width = this.text_.measure(text, spec);
    const start = style.align === "right" ? x - width : style.align === "center" ? x - width / 2 : x;
    this.text_.label(text, spec, this.left + start, this.top + y, width + 1, "left", this.page);
  }

  measure(text: string, size: number, weight: FontWeight, tnum: boolean): number {
    return this.text_.measure(text, { size, color: "#000000", weight: weightName(weight), tnum });
  }
}
