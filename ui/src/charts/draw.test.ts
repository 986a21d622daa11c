import { describe, expect, it } from "vitest";

import { PALETTE, SERIES_COLORS } from "../design/palette";
import { chartHeight, drawChart, truncateText, type ChartSurface, type FontWeight } from "./draw";
import { parseChartSpec, type ChartSpec } from "./spec";

interface Call {
  kind: string;
  args: unknown[];
}

// Every character is half the font size wide: enough to check layout decisions without fonts.
function recordingSurface(): ChartSurface & { calls: Call[] } {
  const calls: Call[] = [];
  const record = (kind: string) => (...args: unknown[]) => {
    calls.push({ kind, args });
  };
  return {
    calls,
    rect: record("rect"),
    line: record("line"),
    poly: record("poly"),
    circle: record("circle"),
    text: record("text"),
    measure: (text: string, size: number) => [...text].length * size * 0.5,
  };
}

function numbersIn(value: unknown): number[] {
  if (typeof value === "number") return [value];
  if (Array.isArray(value)) return value.flatMap(numbersIn);
  if (typeof value === "object" && value !== null) return Object.values(value).flatMap(numbersIn);
  return [];
}

function parsed(value: unknown): ChartSpec {
  const spec = parseChartSpec(JSON.stringify(value));
  if (!spec) throw new Error("invalid chart in test");
  return spec;
}

const texts = (calls: Call[]) => calls.filter((call) => call.kind === "text").map((call) => call.args[0] as string);

const CHARTS: Record<string, unknown> = {
  bar: { type: "bar", title: "Umsatz", unit: "Mio. €", labels: ["Q1", "Q2", "Q3"], series: [{ name: "2024", values: [3, -1.5, 4] }, { name: "2025", values: [2, 2.5, 5] }] },
  hbar: { type: "hbar", labels: ["Berlin", "Hamburg", "München"], values: [3.6, 1.9, 1.5] },
  line: { type: "line", title: "Temperatur", labels: ["Mo", "Di", "Mi", "Do"], values: [12, 14.5, 13, 9] },
  donut: { type: "donut", title: "Anteile", unit: "%", labels: ["A", "B", "C"], values: [50, 30, 20] },
  stats: { items: [{ label: "Puls", value: "36 /min", note: "in Ruhe gemessen" }, { label: "Druck", value: "120/80" }, { label: "Temperatur", value: "36,6 °C" }] },
  tiny: { type: "bar", labels: ["a", "b"], values: [1e-300, 2e-300] },
  huge: { type: "line", labels: ["a", "b"], values: [-1e300, 1e300] },
  single: { type: "donut", labels: ["alles", "nichts"], values: [5e-324, 0] },
};

describe("drawChart", () => {
  it.each(Object.keys(CHARTS))("draws %s with finite coordinates only", (name) => {
    const spec = parsed(CHARTS[name]);
    const surface = recordingSurface();
    const height = chartHeight(spec, 480);
    drawChart(surface, spec, 480, height, "de");
    expect(surface.calls.length).toBeGreaterThan(3);
    expect(numbersIn(surface.calls.map((call) => call.args)).every(Number.isFinite)).toBe(true);
  });

  it("draws a negative bar downwards from the zero line, with values in the document's number format", () => {
    const spec = parsed(CHARTS.bar);
    const surface = recordingSurface();
    drawChart(surface, spec, 480, chartHeight(spec, 480), "de");
    const zero = surface.calls.find((call) => call.kind === "line" && (call.args[4] as { stroke: string }).stroke === PALETTE.axis)!;
    const zeroY = zero.args[1] as number;
    const bars = surface.calls.filter((call) => call.kind === "rect" && (call.args[4] as { fill: string }).fill !== PALETTE.panel);
    expect(bars).toHaveLength(6);
    const negative = bars[1]!;
    expect(negative.args[1]).toBeCloseTo(zeroY, 6);
    expect((negative.args[4] as { radius: number[] }).radius).toEqual([0, 0, 2, 2]);
    expect((bars[0]!.args[1] as number) + (bars[0]!.args[3] as number)).toBeCloseTo(zeroY, 6);
    expect(bars.map((bar) => (bar.args[4] as { fill: string }).fill)).toEqual([...Array(3).fill(SERIES_COLORS[0]), ...Array(3).fill(SERIES_COLORS[1])]);
    expect(texts(surface.calls)).toEqual(expect.arrayContaining(["Umsatz", "Mio. €", "2024", "2025", "-1,5", "2,5", "3,0", "-2", "Q1"]));
  });

  it("shows the donut's total and shares", () => {
    const spec = parsed(CHARTS.donut);
    const surface = recordingSurface();
    drawChart(surface, spec, 480, chartHeight(spec, 480), "en");
    expect(texts(surface.calls)).toEqual(expect.arrayContaining(["100", "%", "50%", "30%", "20%", "A"]));
    expect(surface.calls.filter((call) => call.kind === "poly")).toHaveLength(3);
  });

  it("shrinks key figures to fit their columns, not below 12 pt", () => {
    const spec = parsed({ items: [{ label: "a", value: "12345678901234567890" }, { label: "b", value: "1" }] });
    const surface = recordingSurface();
    drawChart(surface, spec, 200, chartHeight(spec, 200));
    const sizes = surface.calls.filter((call) => call.kind === "text" && (call.args[3] as { weight: FontWeight }).weight === 500).map((call) => (call.args[3] as { size: number }).size);
    expect(new Set(sizes)).toEqual(new Set([12]));
  });
});

describe("chartHeight", () => {
  it.each([
    [{ labels: ["a", "b"], values: [1, 2] }, 480, 211],
    [{ labels: ["a", "b"], values: [1, 2] }, 300, 204],
    [{ labels: ["a", "b"], values: [1, 2] }, 900, 252],
    [{ labels: ["a", "b"], series: [[1, 2], [3, 4]] }, 900, 268],
    [{ type: "hbar", labels: ["a", "b", "c"], values: [1, 2, 3] }, 480, 148],
    [{ type: "hbar", labels: Array(24).fill("a"), values: Array(24).fill(1) }, 480, 360],
    [{ type: "donut", labels: ["a", "b"], values: [1, 2] }, 480, 184],
    [{ type: "donut", labels: Array(12).fill("a"), values: Array(12).fill(1) }, 480, 256],
    [{ items: [{ label: "a", value: "1" }] }, 480, 50],
    [{ items: [{ label: "a", value: "1", note: "kurz" }, { label: "b", value: "2" }] }, 480, 61],
    [{ items: Array(5).fill({ label: "a", value: "1", note: "eine sehr lange Anmerkung zu dieser Zahl, die umbricht" }) }, 300, 72 + 18 + 72],
  ])("%j at %d", (value, width, height) => {
    expect(chartHeight(parsed(value), width)).toBe(height);
  });
});

describe("truncateText", () => {
  const surface = recordingSurface();
  it.each([
    ["short", 100, "short"],
    ["abcdefgh", 20, "abc…"],
    ["ab cdefgh", 20, "ab…"],
    ["😀😀😀😀😀", 15, "😀😀…"],
    ["abc", 4, ""],
    ["abc", 5, "…"],
  ])("%j in %d", (text, room, expected) => {
    expect(truncateText(surface, text, room, 10, 400)).toBe(expected);
  });

  it("keeps a text whose room was computed from its own width", () => {
    // 27.3 + 14 - 14 is 27.299999999999997 in binary floating point.
    const exact = { measure: (text: string) => (text === "Muskel" ? 27.3 : 100) };
    expect(truncateText(exact, "Muskel", 27.3 + 14 - 14, 7.8, 400)).toBe("Muskel");
  });
});
