// Reading the model's chart blocks: a small JSON text in a fenced block of language "chart" becomes a
// normalised chart specification, or nothing when it cannot be drawn.

export type ChartType = "bar" | "hbar" | "line" | "donut" | "stats";

export interface ChartSeries {
  name: string;
  values: number[];
}

export interface ChartItem {
  label: string;
  value: string;
  note?: string;
}

export interface ChartSpec {
  type: ChartType;
  title?: string;
  unit?: string;
  labels: string[];
  series: ChartSeries[];
  /** Key figures ("stats" only; empty otherwise). */
  items: ChartItem[];
}

export const CHART_LIMITS = {
  text: 20_000,
  title: 160,
  unit: 40,
  labels: 24,
  label: 60,
  series: 6,
  seriesName: 60,
  items: 6,
  itemLabel: 60,
  itemValue: 40,
  itemNote: 90,
  type: 30,
} as const;

const TYPES: Readonly<Record<string, ChartType>> = {
  bar: "bar", bars: "bar", column: "bar", columns: "bar", vbar: "bar", histogram: "bar",
  hbar: "hbar", barh: "hbar", horizontal: "hbar", "horizontal-bar": "hbar", horizontalbar: "hbar", ranking: "hbar",
  line: "line", lines: "line", area: "line", trend: "line",
  donut: "donut", doughnut: "donut", pie: "donut", ring: "donut",
  stats: "stats", stat: "stats", kpi: "stats", kpis: "stats", metrics: "stats", figures: "stats", numbers: "stats",
};

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function member(object: JsonObject, key: string): unknown {
  return Object.hasOwn(object, key) ? object[key] : undefined;
}

/** Cuts a text to at most `max` UTF-16 code units without splitting a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const end = /[\uD800-\uDBFF]/.test(text[max - 1] ?? "") ? max - 1 : max;
  return text.slice(0, end);
}

// Lone surrogates cannot be drawn or written as UTF-8; they become U+FFFD.
function wellFormed(text: string): string {
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");
}

/** A text value: numbers become their text; control characters and runs of white space one blank. */
function textValue(value: unknown, max: number): string {
  let text: string;
  if (typeof value === "string") text = value;
  else if (typeof value === "number" && Number.isFinite(value)) text = String(value);
  else return "";
  const cleaned = wellFormed(text)
    .replace(/[\u0000-\u001F\u007F-\u009F]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  return cutText(cleaned, max).trimEnd();
}

function firstText(object: JsonObject, keys: readonly string[], max: number): string {
  for (const key of keys) {
    const text = textValue(member(object, key), max);
    if (text.length > 0) return text;
  }
  return "";
}

/** Reads a number written as JSON number or as text ("1.234,5 €", "12,5 %", "−3"); undefined when it cannot. */
export function readChartNumber(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string") return undefined;
  let text = value
    .replace(/[\s\u00A0\u202F'’]/g, "")
    .replace(/[−–]/g, "-")
    .replace(/[%‰€$£]/g, "")
    .replace(/[\p{L}°µ/]+$/u, "");
  if (!/^[-+]?[\d.,]*\d[\d.,]*$/.test(text)) return undefined;
  const comma = text.lastIndexOf(",");
  const dot = text.lastIndexOf(".");
  if (comma >= 0 && dot >= 0) {
    const [decimal, group] = comma > dot ? [",", "."] : [".", ","];
    text = text.split(group).join("").replace(decimal, ".");
  } else if (comma >= 0) {
    text = /^[-+]?\d{1,3}(?:,\d{3})+$/.test(text) ? text.replace(/,/g, "") : text.replace(",", ".");
  } else if (dot >= 0 && text.indexOf(".") !== dot) {
    text = text.replace(/\./g, "");
  }
  if (!/^[-+]?(?:\d+\.?\d*|\.\d+)$/.test(text)) return undefined;
  const number = Number(text);
  return Number.isFinite(number) ? number : undefined;
}

export interface AxisTicks {
  step: number;
  ticks: number[];
}

const STEPS = [1, 2, 2.5, 5, 10];

/**
 * Ticks for a range: the step is the smallest of 1, 2, 2.5, 5 or 10 times a power of ten that divides the
 * range into at most `count` parts. Undefined when the range or the step is not a usable finite number.
 */
export function axisTicks(low: number, high: number, count: number): AxisTicks | undefined {
  const lo = low;
  const hi = high === low ? low + 1 : high;
  const raw = (hi - lo) / count;
  if (!Number.isFinite(lo) || !Number.isFinite(hi) || !Number.isFinite(raw) || raw <= 0) return undefined;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  if (!Number.isFinite(magnitude) || magnitude <= 0) return undefined;
  const step = STEPS.map((factor) => factor * magnitude).find((candidate) => candidate >= raw) ?? 10 * magnitude;
  if (!Number.isFinite(step) || step <= 0) return undefined;
  const first = Math.floor(lo / step);
  const last = Math.ceil(hi / step);
  if (!Number.isFinite(first * step) || !Number.isFinite(last * step)) return undefined;
  const ticks: number[] = [];
  for (let k = first; k <= last && ticks.length < 12; k += 1) ticks.push(Number((k * step).toPrecision(12)));
  if (ticks.length < 2 || ticks.some((tick) => !Number.isFinite(tick))) return undefined;
  return { step, ticks };
}

/** The value axis of a bar, line or horizontal bar chart. */
export function valueAxis(spec: ChartSpec): AxisTicks | undefined {
  const values = spec.series.flatMap((series) => series.values);
  const low = Math.min(0, ...values);
  const top = Math.max(0, ...values);
  return spec.type === "hbar" ? axisTicks(low, top, 4) : axisTicks(low, top * 1.06, 5);
}

function stripComments(text: string): string {
  return text
    .replace(/^\uFEFF/, "")
    .split("\n")
    .filter((line) => !/^\s*\/\//.test(line))
    .join("\n")
    .replace(/,(\s*[}\]])/g, "$1");
}

function readItems(object: JsonObject): ChartItem[] | undefined {
  const raw = Array.isArray(member(object, "items")) ? member(object, "items") : member(object, "stats");
  if (!Array.isArray(raw)) return undefined;
  const items: ChartItem[] = [];
  for (const entry of raw.slice(0, CHART_LIMITS.items)) {
    if (!isObject(entry)) continue;
    const label = firstText(entry, ["label", "name"], CHART_LIMITS.itemLabel);
    const value = firstText(entry, ["value"], CHART_LIMITS.itemValue);
    if (label.length === 0 || value.length === 0) continue;
    const note = firstText(entry, ["note", "detail"], CHART_LIMITS.itemNote);
    items.push(note.length > 0 ? { label, value, note } : { label, value });
  }
  return items.length > 0 ? items : undefined;
}

interface RawSeries {
  name: string;
  values: unknown[];
}

function readSeries(object: JsonObject, unit: string, title: string): RawSeries[] {
  const given = member(object, "series");
  let raw: unknown[];
  if (Array.isArray(given)) raw = given.slice(0, CHART_LIMITS.series);
  else {
    const values = Array.isArray(member(object, "values")) ? member(object, "values") : member(object, "data");
    raw = values === undefined ? [] : [{ name: unit || title, values }];
  }
  const several = raw.length > 1;
  const series: RawSeries[] = [];
  raw.forEach((entry, index) => {
    const object = Array.isArray(entry) ? { values: entry } : entry;
    if (!isObject(object)) return;
    const values = Array.isArray(member(object, "values")) ? member(object, "values") : member(object, "data");
    if (!Array.isArray(values) || values.length === 0) return;
    let name = firstText(object, ["name", "label"], CHART_LIMITS.seriesName);
    if (name.length === 0) name = several ? String(index + 1) : cutText(unit || title, CHART_LIMITS.seriesName);
    series.push({ name, values: values.slice(0, CHART_LIMITS.labels) });
  });
  return series;
}

/** Reads the text of a chart block; undefined when it is not a chart that can be drawn. */
export function parseChartSpec(text: string): ChartSpec | undefined {
  if (typeof text !== "string" || text.length > CHART_LIMITS.text) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stripComments(text));
  } catch {
    return undefined;
  }
  if (!isObject(parsed)) return undefined;
  const object = parsed;

  let typeText = firstText(object, ["type"], CHART_LIMITS.type) || firstText(object, ["kind"], CHART_LIMITS.type);
  if (typeText.length === 0) typeText = member(object, "items") !== undefined ? "stats" : "bar";
  const type = Object.hasOwn(TYPES, typeText.toLowerCase()) ? TYPES[typeText.toLowerCase()] : undefined;
  if (type === undefined) return undefined;

  const title = firstText(object, ["title"], CHART_LIMITS.title);
  const unit = firstText(object, ["unit", "y", "yLabel"], CHART_LIMITS.unit);
  const spec: ChartSpec = { type, labels: [], series: [], items: [] };
  if (title.length > 0) spec.title = title;
  if (unit.length > 0) spec.unit = unit;

  if (type === "stats") {
    const items = readItems(object);
    if (!items) return undefined;
    spec.items = items;
    return spec;
  }

  const series = readSeries(object, unit, title);
  if (series.length === 0) return undefined;
  const shortest = Math.min(...series.map((entry) => entry.values.length));
  const rawLabels = Array.isArray(member(object, "labels")) ? member(object, "labels") : member(object, "categories");
  let labels = Array.isArray(rawLabels)
    ? rawLabels.slice(0, CHART_LIMITS.labels).map((label) => textValue(label, CHART_LIMITS.label))
    : [];
  if (labels.length === 0) labels = Array.from({ length: shortest }, (_, index) => String(index + 1));
  const count = Math.min(shortest, labels.length);
  if (count === 0) return undefined;
  const read: ChartSeries[] = [];
  for (const entry of series) {
    const values = entry.values.slice(0, count).map(readChartNumber);
    if (values.some((value) => value === undefined)) return undefined;
    read.push({ name: entry.name, values: values as number[] });
  }
  labels = labels.slice(0, count);

  if (type === "line" && labels.length < 2) return undefined;
  if (type === "donut") {
    const values = read[0]!.values;
    const total = values.reduce((sum, value) => sum + value, 0);
    if (values.some((value) => value < 0) || !(total > 0) || !Number.isFinite(total)) return undefined;
    spec.labels = labels;
    spec.series = [read[0]!];
    return spec;
  }
  spec.labels = labels;
  spec.series = read;
  // Values so large or so small that the value axis cannot be laid out make the chart unusable.
  if (!valueAxis(spec)) return undefined;
  return spec;
}
