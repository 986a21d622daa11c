// Exact analysis of a table source for the agent: describing its columns, aggregating a column (optionally per
// group) and showing rows, each optionally filtered and sorted.
import type { Cell, Sheet, Workbook } from "../documents";
import type { Language } from "../shell/language";
import { ToolError } from "./errors";
import { cut, formatNumber, localeOf, lowerText } from "./text";

export const AGGREGATES = ["sum", "mean", "count", "min", "max", "median"] as const;
export type Aggregate = (typeof AGGREGATES)[number];
export const FILTER_OPS = ["equals", "contains", "gt", "lt"] as const;
export type FilterOp = (typeof FILTER_OPS)[number];

export interface TableQuery {
  operation: "describe" | "aggregate" | "rows";
  sheet?: string;
  column?: string;
  aggregate?: Aggregate;
  groupBy?: string;
  filterColumn?: string;
  filterValue?: string;
  filterOp?: FilterOp;
  sort?: "asc" | "desc";
  limit?: number;
}

export class TableError extends ToolError {
  constructor(message: string) {
    super(message);
    this.name = "TableError";
  }
}

type Role = "filter" | "value" | "group" | "sort";

const ROLE_WORDS: Record<Language, Record<Role, string>> = {
  de: { filter: "Filter", value: "Wert", group: "Gruppe", sort: "Sortierung" },
  en: { filter: "filter", value: "value", group: "group", sort: "sort" },
};

/** The value a cell stands for: a formula counts as its stored result, and as empty without one. */
function valueOf(cell: Cell | undefined): Cell | undefined {
  if (cell?.type === "formula") return cell.cached;
  return cell;
}

/** The text of a cell as the analysis shows and compares it. */
export function cellValueText(cell: Cell | undefined): string {
  const value = valueOf(cell);
  if (value === undefined) return "";
  switch (value.type) {
    case "empty":
      return "";
    case "number":
      return String(value.value);
    case "boolean":
      return value.value ? "TRUE" : "FALSE";
    case "date":
      return value.value.slice(0, 10);
    case "formula":
      return "";
    default:
      return String(value.value);
  }
}

function numberOf(cell: Cell | undefined): number | undefined {
  const value = valueOf(cell);
  return value?.type === "number" && Number.isFinite(value.value) ? value.value : undefined;
}

function isTextOrEmpty(cell: Cell | undefined): boolean {
  const value = valueOf(cell);
  return value === undefined || value.type === "empty" || value.type === "text";
}

/** The column letter of a 0-based index: A … Z, AA … */
export function columnLetter(index: number): string {
  let letters = "";
  for (let rest = index + 1; rest > 0; rest = Math.floor((rest - 1) / 26)) {
    letters = String.fromCharCode(65 + ((rest - 1) % 26)) + letters;
  }
  return letters;
}

/** A number as the analysis shows it: 12 significant digits, and the language's form beside it when different. */
export function numberText(value: number, language: Language): string {
  const rounded = Number.isInteger(value) ? value : Number(value.toPrecision(12));
  const plain = String(rounded);
  const formatted = formatNumber(rounded, language, 6);
  return formatted === plain ? plain : `${plain} (${formatted})`;
}

/** A value for a Markdown table cell. */
export function tableCell(text: string): string {
  const cell = cut(text.replace(/\|/g, "\\|").replace(/\r\n|[\r\n]/g, " "), 120);
  return cell === "" ? " " : cell;
}

function markdownRow(cells: readonly string[]): string {
  return `| ${cells.join(" | ")} |`;
}

export function statistic(name: Aggregate, values: readonly number[]): number {
  if (name === "count") return values.length;
  if (values.length === 0) return Number.NaN;
  switch (name) {
    case "sum":
      return values.reduce((total, value) => total + value, 0);
    case "mean":
      return values.reduce((total, value) => total + value, 0) / values.length;
    case "min":
      return values.reduce((low, value) => Math.min(low, value), Infinity);
    case "max":
      return values.reduce((high, value) => Math.max(high, value), -Infinity);
    case "median": {
      const sorted = [...values].sort((a, b) => a - b);
      const middle = Math.floor(sorted.length / 2);
      return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
    }
  }
}

interface Table {
  names: string[];
  letters: string[];
  body: Cell[][];
}

function readSheet(sheet: Sheet): Table {
  const rows = sheet.rows;
  const width = rows.reduce((most, row) => Math.max(most, row.length), 0);
  const first = rows[0] ?? [];
  const firstHasText = first.some((cell) => cellValueText(cell) !== "");
  const laterHasValue = rows.slice(1).some((row) => row.some((cell) => {
    const value = valueOf(cell);
    return value?.type === "number" || value?.type === "text";
  }));
  const header = firstHasText && first.every(isTextOrEmpty) && laterHasValue;
  const letters = Array.from({ length: width }, (_, index) => columnLetter(index));
  const names = letters.map((letter, index) => {
    const name = header ? cellValueText(first[index]).trim() : "";
    return name === "" ? letter : name;
  });
  const body = (header ? rows.slice(1) : rows).filter((row) => row.some((cell) => cellValueText(cell) !== ""));
  return { names, letters, body };
}

function findColumn(table: Table, argument: string, role: Role, language: Language): number {
  const wanted = lowerText(argument);
  let index = -1;
  if (wanted !== "") {
    index = table.names.findIndex((name) => lowerText(name) === wanted);
    if (index < 0) index = table.letters.findIndex((letter) => letter === argument.toUpperCase());
    if (index < 0) index = table.names.findIndex((name) => lowerText(name).includes(wanted));
  }
  if (index < 0) {
    const names = table.names.join(", ");
    throw new TableError(
      language === "de"
        ? `Spalte „${argument}“ (${ROLE_WORDS.de[role]}) nicht gefunden. Vorhanden: ${names}.`
        : `Column "${argument}" (${ROLE_WORDS.en[role]}) not found. Available: ${names}.`,
    );
  }
  return index;
}

function matches(cell: Cell | undefined, op: FilterOp, value: string): boolean {
  if (op === "gt" || op === "lt") {
    const cellNumber = numberOf(cell);
    const text = value.replace(",", ".").trim();
    const wanted = text === "" ? Number.NaN : Number(text);
    if (cellNumber === undefined || !Number.isFinite(wanted)) return false;
    return op === "gt" ? cellNumber > wanted : cellNumber < wanted;
  }
  const text = lowerText(cellValueText(cell));
  const wanted = lowerText(value);
  return op === "equals" ? text === wanted : text.includes(wanted);
}

function shownCount(limit: number | undefined): number {
  return Math.min(30, Math.max(1, limit ?? 30));
}

function describe(table: Table, language: Language): string[] {
  const de = language === "de";
  return table.names.map((name, column) => {
    const texts = table.body.map((row) => cellValueText(row[column])).filter((text) => text !== "");
    const numbers = table.body.map((row) => numberOf(row[column])).filter((value): value is number => value !== undefined);
    const head = `- ${name} (${table.letters[column]}): `;
    if (numbers.length > 0 && numbers.length * 2 >= texts.length) {
      const show = (aggregate: Aggregate) => numberText(statistic(aggregate, numbers), language);
      return de
        ? `${head}Zahlen · n=${numbers.length} · Summe ${show("sum")} · Mittel ${show("mean")} · Median ${show("median")} · min ${show("min")} · max ${show("max")}`
        : `${head}numbers · n=${numbers.length} · sum ${show("sum")} · mean ${show("mean")} · median ${show("median")} · min ${show("min")} · max ${show("max")}`;
    }
    const counts = new Map<string, number>();
    for (const text of texts) counts.set(text, (counts.get(text) ?? 0) + 1);
    let line = de
      ? `${head}Text · ${texts.length} Werte · ${counts.size} verschiedene`
      : `${head}text · ${texts.length} values · ${counts.size} distinct`;
    const common = [...counts.entries()].sort((a, b) => b[1] - a[1]).slice(0, 4);
    if (common.length > 0) {
      line += `${de ? " · häufig: " : " · common: "}${common.map(([text, count]) => `${cut(text, 40)} (${count})`).join(", ")}`;
    }
    return line;
  });
}

/** The analysis of one workbook for the agent, as Markdown text. */
export function analyzeWorkbook(workbook: Workbook, query: TableQuery, language: Language): string {
  const de = language === "de";
  const visible = workbook.sheets.filter((sheet) => sheet.hidden !== true);
  const sheet = query.sheet === undefined ? visible[0] : visible.find((entry) => lowerText(entry.name) === lowerText(query.sheet!));
  if (!sheet) {
    const names = visible.map((entry) => entry.name).join(", ");
    const wanted = query.sheet ?? "";
    throw new TableError(de ? `Tabellenblatt „${wanted}“ nicht gefunden. Vorhanden: ${names}.` : `Sheet "${wanted}" not found. Available: ${names}.`);
  }
  const table = readSheet(sheet);
  let rows = table.body;
  if (query.filterColumn !== undefined && query.filterValue !== undefined) {
    const column = findColumn(table, query.filterColumn, "filter", language);
    const op = query.filterOp ?? "equals";
    const value = query.filterValue;
    rows = rows.filter((row) => matches(row[column], op, value));
  }
  const count = formatNumber(rows.length, language);
  let header = de
    ? `Blatt „${sheet.name}“ · ${count} ${rows.length === 1 ? "Zeile" : "Zeilen"}`
    : `Sheet „${sheet.name}“ · ${count} ${rows.length === 1 ? "row" : "rows"}`;
  if (query.filterColumn !== undefined) header += de ? " nach Filter" : " after filter";
  const filtered: Table = { ...table, body: rows };

  if (query.operation === "describe") {
    const lines = [header, ...describe(filtered, language)];
    const others = visible.filter((entry) => entry !== sheet).map((entry) => entry.name);
    if (others.length > 0) lines.push(`${de ? "Weitere Blätter: " : "Other sheets: "}${others.join(", ")}`);
    return lines.join("\n");
  }

  if (query.operation === "aggregate") {
    const name = query.aggregate ?? "sum";
    const column = name === "count" && query.column === undefined ? undefined : findColumn(table, query.column ?? "", "value", language);
    const columnName = column === undefined ? "*" : table.names[column]!;
    const valuesOf = (group: Cell[][]): number[] =>
      column === undefined ? group.map(() => 0) : group.map((row) => numberOf(row[column])).filter((value): value is number => value !== undefined);
    if (query.groupBy === undefined) {
      const values = valuesOf(rows);
      const result = statistic(name, values);
      if (!Number.isFinite(result)) return `${header}\n${de ? "Keine Zahlen in dieser Spalte." : "No numbers in this column."}`;
      return `${header}\n${name}(${columnName}) = ${numberText(result, language)} · n=${values.length}`;
    }
    const groupColumn = findColumn(table, query.groupBy, "group", language);
    const groups = new Map<string, Cell[][]>();
    for (const row of rows) {
      const key = cellValueText(row[groupColumn]) || (de ? "(leer)" : "(empty)");
      const group = groups.get(key);
      if (group) group.push(row);
      else groups.set(key, [row]);
    }
    const results = [...groups.entries()]
      .map(([key, group]) => {
        const values = valuesOf(group);
        return { key, result: statistic(name, values), n: values.length };
      })
      .filter((entry) => Number.isFinite(entry.result))
      .sort((a, b) => (query.sort === "asc" ? a.result - b.result : b.result - a.result));
    const shown = results.slice(0, shownCount(query.limit));
    const lines = [
      `${header} · ${formatNumber(results.length, language)} ${de ? "Gruppen" : "groups"}`,
      markdownRow([tableCell(table.names[groupColumn]!), tableCell(`${name}(${columnName})`), "n"]),
      "| --- | ---: | ---: |",
      ...shown.map((entry) => markdownRow([tableCell(entry.key), tableCell(numberText(entry.result, language)), String(entry.n)])),
    ];
    let text = lines.join("\n");
    const rest = results.length - shown.length;
    if (rest > 0) text += `\n… ${rest} ${de ? "weitere" : "more"}`;
    return text;
  }

  let ordered = rows;
  if (query.column !== undefined && query.sort !== undefined) {
    const column = findColumn(table, query.column, "sort", language);
    const direction = query.sort === "asc" ? 1 : -1;
    const collator = new Intl.Collator(localeOf(language));
    ordered = [...rows].sort((a, b) => {
      const x = numberOf(a[column]);
      const y = numberOf(b[column]);
      const order = x !== undefined && y !== undefined ? x - y : collator.compare(cellValueText(a[column]), cellValueText(b[column]));
      return order * direction;
    });
  }
  const shown = ordered.slice(0, shownCount(query.limit));
  const width = Math.max(1, table.names.length);
  const names = Array.from({ length: width }, (_, index) => table.names[index] ?? columnLetter(index));
  const lines = [
    header,
    markdownRow(names.map(tableCell)),
    `|${" --- |".repeat(width)}`,
    ...shown.map((row) => markdownRow(names.map((_, index) => tableCell(cellValueText(row[index]))))),
  ];
  let text = lines.join("\n");
  const rest = ordered.length - shown.length;
  if (rest > 0) text += `\n… ${rest} ${de ? "weitere Zeilen" : "more rows"}`;
  return text;
}
