import { describe, expect, it } from "vitest";

import { axisTicks, parseChartSpec, readChartNumber } from "./spec";

describe("readChartNumber", () => {
  it.each([
    [42, 42],
    [-0.5, -0.5],
    ["1.234,5 €", 1234.5],
    ["1,234.5", 1234.5],
    ["1,234", 1234],
    ["12,5 %", 12.5],
    ["1,5", 1.5],
    ["1.5", 1.5],
    ["1.234.567", 1234567],
    ["3'000", 3000],
    ["12\u202F000", 12000],
    ["−3", -3],
    ["– 7", -7],
    ["36 /min", 36],
    ["25 °C", 25],
    ["5 µg", 5],
    ["+8", 8],
    ["abc", undefined],
    ["", undefined],
    ["1,2,3", undefined],
    ["1.2,3.4", undefined],
    [".", undefined],
    ["1e5", undefined],
    [Number.POSITIVE_INFINITY, undefined],
    [Number.NaN, undefined],
    [null, undefined],
    [true, undefined],
    ["9".repeat(400), undefined],
  ])("%j → %j", (value, expected) => {
    expect(readChartNumber(value)).toBe(expected);
  });
});

describe("axisTicks", () => {
  it.each([
    [0, 10.6, 5, [0, 2.5, 5, 7.5, 10, 12.5]],
    [-3, 10.6, 5, [-5, 0, 5, 10, 15]],
    [0, 0, 5, [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [0, 97, 4, [0, 25, 50, 75, 100]],
  ])("%d..%d in %d", (lo, hi, n, ticks) => {
    expect(axisTicks(lo, hi, n)?.ticks).toEqual(ticks);
  });

  it.each([
    [0, 1.7e308 * 1.06],
    [-1.7e308, 1.7e308],
    [0, 5e-324],
  ])("refuses the range %d..%d", (lo, hi) => {
    expect(axisTicks(lo, hi, 5)).toBeUndefined();
  });
});

const spec = (value: unknown) => parseChartSpec(JSON.stringify(value));

describe("parseChartSpec", () => {
  it("reads a pie as a donut and refuses negative or empty totals", () => {
    expect(spec({ type: "pie", labels: ["A", "B"], series: [{ values: [3, 1] }] })).toEqual({
      type: "donut",
      labels: ["A", "B"],
      series: [{ name: "", values: [3, 1] }],
      items: [],
    });
    expect(spec({ type: "pie", labels: ["A", "B"], series: [{ values: [3, -1] }] })).toBeUndefined();
    expect(spec({ type: "ring", labels: ["A", "B"], series: [{ values: [0, 0] }] })).toBeUndefined();
  });

  it("keeps only the first series of a donut", () => {
    const read = spec({ type: "doughnut", labels: ["A"], series: [{ name: "x", values: [1] }, { name: "y", values: [2] }] });
    expect(read?.series).toEqual([{ name: "x", values: [1] }]);
  });

  it("reads key figures from items or stats, dropping incomplete items", () => {
    expect(spec({ items: [{ label: "Puls", value: "36 /min" }] })).toEqual({
      type: "stats",
      labels: [],
      series: [],
      items: [{ label: "Puls", value: "36 /min" }],
    });
    const read = spec({
      type: "KPI",
      stats: [{ name: "Umsatz", value: 12, detail: "im Jahr" }, { label: "ohne Wert" }, "text", { value: "1" }],
    });
    expect(read?.items).toEqual([{ label: "Umsatz", value: "12", note: "im Jahr" }]);
    expect(spec({ type: "stats", items: [{ label: "x" }] })).toBeUndefined();
    expect(spec({ type: "stats" })).toBeUndefined();
  });

  it.each([
    ["bars", "bar"], ["Columns", "bar"], ["histogram", "bar"], ["barh", "hbar"], ["Horizontal-Bar", "hbar"], ["ranking", "hbar"],
    ["area", "line"], ["trend", "line"], ["ring", "donut"], ["metrics", "stats"], ["figures", "stats"],
  ])("maps the type %j to %j", (type, expected) => {
    const read = spec({ type, labels: ["a", "b"], values: [1, 2], items: [{ label: "l", value: "v" }] });
    expect(read?.type).toBe(expected);
  });

  it.each([
    ["an unknown type", { type: "scatter", values: [1] }],
    ["a type over 30 characters", { type: `bar${" ".repeat(0)}${"x".repeat(40)}`, values: [1] }],
    ["an unreadable value", { labels: ["a", "b"], values: [1, "abc"] }],
    ["no series", { labels: ["a"] }],
    ["series without values", { series: [{ name: "a" }, { values: [] }] }],
    ["a line with one label", { type: "line", labels: ["a"], values: [1] }],
    ["values too large for an axis", { labels: ["a"], values: [1.7e308] }],
    ["values too small for an axis step", { labels: ["a"], values: [5e-324] }],
    ["huge values of both signs", { type: "hbar", labels: ["a", "b"], values: [-1.7e308, 1.7e308] }],
  ])("refuses %s", (_name, value) => {
    expect(spec(value)).toBeUndefined();
  });

  it("takes kind, unit from y and numbers the labels when there are none", () => {
    expect(spec({ kind: "bar", title: "Umsatz", y: "Mio. €", data: ["1,5", 2, "3"] })).toEqual({
      type: "bar",
      title: "Umsatz",
      unit: "Mio. €",
      labels: ["1", "2", "3"],
      series: [{ name: "Mio. €", values: [1.5, 2, 3] }],
      items: [],
    });
  });

  it("names unnamed series by number when there are several, and takes bare arrays as values", () => {
    const read = spec({ yLabel: "kg", categories: ["a", "b", "c"], series: [[1, 2, 3], { label: "B", data: [4, 5] }, { name: "C", values: [6, 7, "x"] }] });
    expect(read).toMatchObject({
      unit: "kg",
      labels: ["a", "b"],
      series: [
        { name: "1", values: [1, 2] },
        { name: "B", values: [4, 5] },
        { name: "C", values: [6, 7] },
      ],
    });
  });

  it("cuts 30 labels to 24 and 8 series to 6", () => {
    const labels = Array.from({ length: 30 }, (_, i) => `L${i}`);
    const series = Array.from({ length: 8 }, (_, i) => ({ name: `S${i}`, values: labels.map((_, j) => i + j) }));
    const read = spec({ labels, series });
    expect(read?.labels).toHaveLength(24);
    expect(read?.series).toHaveLength(6);
    expect(read?.series.every((entry) => entry.values.length === 24)).toBe(true);
  });

  it("cleans texts: numbers as text, control characters and white space collapsed, cut to the field's length", () => {
    const read = spec({ title: `  Zeile\u0001eins\n\tzwei ${"x".repeat(300)}`, unit: 5, labels: ["a\u0000b"], values: [1] });
    expect(read?.title).toBe(`Zeile eins zwei ${"x".repeat(144)}`);
    expect(read?.unit).toBe("5");
    expect(read?.labels).toEqual(["a b"]);
  });

  it("does not split a surrogate pair and replaces lone surrogates", () => {
    const read = spec({ title: `${"x".repeat(159)}😀`, labels: ["\uD800a"], values: [1] });
    expect(read?.title).toBe("x".repeat(159));
    expect(read?.labels).toEqual(["\uFFFDa"]);
  });

  it("accepts a byte-order mark, comment lines and trailing commas", () => {
    const text = '\uFEFF{\n  // a bar chart\n  "labels": ["a", "b",],\n   // values\n  "values": [1, 2,],\n}';
    expect(parseChartSpec(text)?.series).toEqual([{ name: "", values: [1, 2] }]);
  });

  it.each([
    ["over 20,000 characters", `{"values":[1],"title":"${"x".repeat(20_000)}"}`],
    ["an array", "[1, 2]"],
    ["a number", "42"],
    ["null", "null"],
    ["broken JSON", "{values: [1]}"],
    ["empty text", ""],
  ])("refuses %s", (_name, text) => {
    expect(parseChartSpec(text)).toBeUndefined();
  });

  it("ignores inherited names", () => {
    expect(parseChartSpec('{"__proto__": {"values": [1]}}')).toBeUndefined();
    expect(spec({ type: "constructor", values: [1] })).toBeUndefined();
  });
});
