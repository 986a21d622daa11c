// A chart drawn as SVG elements for the result preview. The drawing engine talks to a surface that collects
// React elements (never markup text); text widths come from a canvas with the preview's own font.
import { useEffect, useMemo, useState, type ReactElement } from "react";

import type { Language } from "../documents/language";
import { FONT_NAMES } from "../design/palette";
import {
  chartHeight,
  drawChart,
  type ChartSurface,
  type CircleStyle,
  type CornerRadius,
  type FontWeight,
  type LineStyle,
  type Point,
  type PolyStyle,
  type RectStyle,
  type TextStyle,
} from "./draw";
import type { ChartSpec } from "./spec";

export const PREVIEW_CHART_WIDTH = 560;
const FONT_STACK = `"${FONT_NAMES.family}", system-ui, sans-serif`;

let canvasContext: CanvasRenderingContext2D | null | undefined;

function measuringContext(): CanvasRenderingContext2D | null {
  if (canvasContext === undefined) {
    try {
      canvasContext = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
    } catch {
      canvasContext = null;
    }
  }
  return canvasContext;
}

/** Text width in the preview's font; a plain estimate where no canvas exists. */
export function measurePreviewText(text: string, size: number, weight: FontWeight): number {
  const context = measuringContext();
  if (!context) return [...text].length * size * 0.55;
  context.font = `${weight} ${size}px ${FONT_STACK}`;
  return context.measureText(text).width;
}

function cornerPath(x: number, y: number, width: number, height: number, radius: readonly number[]): string {
  const limit = Math.min(width, height) / 2;
  const [tl, tr, br, bl] = radius.map((r) => Math.max(0, Math.min(r, limit))) as [number, number, number, number];
  return [
    `M${x + tl},${y}`,
    `H${x + width - tr}`,
    tr > 0 ? `A${tr},${tr} 0 0 1 ${x + width},${y + tr}` : "",
    `V${y + height - br}`,
    br > 0 ? `A${br},${br} 0 0 1 ${x + width - br},${y + height}` : "",
    `H${x + bl}`,
    bl > 0 ? `A${bl},${bl} 0 0 1 ${x},${y + height - bl}` : "",
    `V${y + tl}`,
    tl > 0 ? `A${tl},${tl} 0 0 1 ${x + tl},${y}` : "",
    "Z",
  ].join("");
}

const ANCHOR = { left: "start", center: "middle", right: "end" } as const;

/** A surface that turns every drawing call into an SVG element. */
export class SvgSurface implements ChartSurface {
  readonly elements: ReactElement[] = [];

  private add(element: (key: number) => ReactElement): void {
    this.elements.push(element(this.elements.length));
  }

  rect(x: number, y: number, width: number, height: number, style: RectStyle): void {
    const paint = {
      fill: style.fill ?? "none",
      stroke: style.stroke,
      strokeWidth: style.strokeWidth,
      opacity: style.opacity,
    };
    const radius: CornerRadius = style.radius ?? 0;
    if (typeof radius === "number") {
      this.add((key) => <rect key={key} x={x} y={y} width={width} height={height} rx={radius} ry={radius} {...paint} />);
    } else {
      this.add((key) => <path key={key} d={cornerPath(x, y, width, height, radius)} {...paint} />);
    }
  }

  line(x1: number, y1: number, x2: number, y2: number, style: LineStyle): void {
    this.add((key) => (
      <line
        key={key}
        x1={x1}
        y1={y1}
        x2={x2}
        y2={y2}
        stroke={style.stroke}
        strokeWidth={style.width}
        strokeDasharray={style.dash?.join(" ")}
        opacity={style.opacity}
      />
    ));
  }

  poly(points: readonly Point[], style: PolyStyle): void {
    const list = points.map(([x, y]) => `${x},${y}`).join(" ");
    const paint = {
      fill: style.fill ?? "none",
      stroke: style.stroke,
      strokeWidth: style.width,
      opacity: style.opacity,
      strokeLinejoin: "round" as const,
      strokeLinecap: "round" as const,
    };
    if (style.close === true) this.add((key) => <polygon key={key} points={list} {...paint} />);
    else this.add((key) => <polyline key={key} points={list} {...paint} />);
  }

  circle(cx: number, cy: number, r: number, style: CircleStyle): void {
    this.add((key) => <circle key={key} cx={cx} cy={cy} r={r} fill={style.fill ?? "none"} stroke={style.stroke} strokeWidth={style.width} />);
  }

  text(text: string, x: number, y: number, style: TextStyle): void {
    this.add((key) => (
      <text
        key={key}
        x={x}
        y={y}
        fontSize={style.size}
        fontWeight={style.weight}
        fill={style.color}
        textAnchor={ANCHOR[style.align]}
        style={style.tnum === true ? { fontVariantNumeric: "tabular-nums" } : undefined}
      >
        {text}
      </text>
    ));
  }

  measure(text: string, size: number, weight: FontWeight): number {
    return measurePreviewText(text, size, weight);
  }
}

// Redraws once the page's fonts are loaded, so that text widths are measured in Inter.
function useFontsLoaded(): number {
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    let alive = true;
    void globalThis.document?.fonts?.ready.then(() => {
      if (alive) setGeneration((value) => value + 1);
    });
    return () => {
      alive = false;
    };
  }, []);
  return generation;
}

export function SvgChart({ spec, language, label }: { spec: ChartSpec; language: Language; label: string }) {
  const generation = useFontsLoaded();
  const width = PREVIEW_CHART_WIDTH;
  const height = chartHeight(spec, width);
  const elements = useMemo(() => {
    const surface = new SvgSurface();
    drawChart(surface, spec, width, height, language);
    return surface.elements;
    // A new font generation only asks for a new measurement.
  }, [spec, width, height, language, generation]);
  return (
    <svg
      className="tavik-chart"
      data-chart-type={spec.type}
      role="img"
      aria-label={label}
      viewBox={`0 0 ${width} ${height}`}
      width="100%"
      style={{ fontFamily: FONT_STACK, maxWidth: `${width * 1.25}px` }}
    >
      {elements}
    </svg>
  );
}
