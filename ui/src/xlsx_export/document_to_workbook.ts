// A document delivered for a table target becomes a workbook: each table a sheet named by the heading before
// it, the text around the tables notes below the sheets, key figures note items, charts native charts.
import { parseChartSpec, type ChartSpec } from "../charts/spec";
import { parseCallout } from "../design/patterns";
import { prepareBlocks } from "../design/prepare";
import type { Cell, Sheet, Workbook } from "../documents/context";
import { withoutCitationMarks } from "../documents/citation_marks";
import { sourceReferenceEntry, sourceReferenceMarks } from "../documents/citations";
import { newUuid } from "../documents/formats";
import { escapeInline, plainInline } from "../documents/inline";
import { documentLocale } from "../documents/locale";
import { sourcesHeading } from "../documents/markdown_out";
import { listEntries, listNumbers, type TavikDocument } from "../documents/model";
import { csvCellValue } from "../importers/csv";
import { TABLE_EXPORT_TEXTS } from "./texts";

type Note = NonNullable<Sheet["notes"]>[number];

const MAX_NOTES = 200;
const MAX_NOTE_TEXT = 4_000;
const MAX_SHEETS = 50;
const MAX_CHARTS = 20;
const SHEET_NAME_LENGTH = 28;
const NUMBERED_NAME_BASE = 26;

function noteText(text: string): string {
  return withoutCitationMarks(text)
    .replace(/[ \t\u00A0]+/g, " ")
    .trim()
    .slice(0, MAX_NOTE_TEXT);
}

function cellSource(text: string): string {
  return text.replace(/\*\*|__|`/g, "").trim();
}

const GERMAN_GROUPED = /^[+-]?\d{1,3}(?:\.\d{3})+(?:,\d+)?$/;

function bodyCell(text: string): Cell {
  let cleaned = cellSource(text);
  if (GERMAN_GROUPED.test(cleaned)) cleaned = cleaned.replaceAll(".", "");
  return csvCellValue(cleaned, ";");
}

/** Sheet names as Excel takes them: forbidden characters and outer apostrophes gone, unique ignoring case. */
export class SheetNamer {
  private readonly used = new Set<string>(["history"]);

  take(wanted: string, fallback: string): string {
    let name = wanted
      .replace(/[\\/*?:[\]]/g, " ")
      .replace(/\s+/g, " ")
      .trim()
      .slice(0, SHEET_NAME_LENGTH)
      .replace(/^'+|'+$/g, "")
      .trim();
    if (name.length === 0) name = fallback;
    const base = name.slice(0, NUMBERED_NAME_BASE);
    for (let n = 2; this.used.has(name.toLowerCase()); n += 1) name = `${base} ${n}`;
    this.used.add(name.toLowerCase());
    return name;
  }
}

export function documentToWorkbook(document: TavikDocument): Workbook | undefined {
  const language = documentLocale(document);
  const blocks = prepareBlocks(document);
  const sheets: Sheet[] = [];
  const leading: Note[] = [];
  const charts: { sheet: string; spec: ChartSpec }[] = [];
  const namer = new SheetNamer();
  let pendingTitle: string | undefined;

  const addNote = (note: Note) => {
    const list = sheets.length > 0 ? (sheets[sheets.length - 1]!.notes ??= []) : leading;
    if (pendingTitle !== undefined) {
      const title = noteText(pendingTitle);
      pendingTitle = undefined;
      if (list.length < MAX_NOTES && title.length > 0) list.push({ kind: "title", text: title });
    }
    if (list.length < MAX_NOTES) list.push({ ...note, text: noteText(note.text) });
  };

  for (const block of blocks) {
    if (sheets.length >= MAX_SHEETS) break;
    switch (block.type) {
      case "heading":
        if (block.level >= 2) pendingTitle = plainInline(block.text).trim();
        break;
      case "paragraph":
        addNote({ kind: "text", text: block.text });
        break;
      case "list": {
        const numbers = listNumbers(block);
        listEntries(block).forEach((entry, i) => {
          const label =
            entry.marker === "number" ? `${numbers[i] ?? i + 1}.` : entry.marker === "todo" ? "☐" : entry.marker === "done" ? "☑" : "•";
          addNote({ kind: "item", text: entry.text, label });
        });
        break;
      }
      case "quote": {
        const callout = parseCallout(block.text);
        if (callout.label !== undefined) {
          addNote({ kind: "callout", text: callout.body, label: callout.label.slice(0, 60), tone: callout.tone });
        } else {
          addNote({ kind: "text", text: block.text });
        }
        break;
      }
      case "code": {
        if (block.language.trim().toLowerCase() !== "chart") break;
        const spec = parseChartSpec(block.text);
        if (!spec) break;
        if (spec.type === "stats") {
          pendingTitle ??= TABLE_EXPORT_TEXTS.keyFigures[language];
          for (const item of spec.items) {
            addNote({ kind: "item", label: "•", text: `**${item.label}:** ${item.value}${item.note ? ` – ${item.note}` : ""}` });
          }
        } else if (sheets.length > 0 && charts.length < MAX_CHARTS) {
          charts.push({ sheet: sheets[sheets.length - 1]!.name, spec });
        }
        break;
      }
      case "table": {
        const fallback = `${TABLE_EXPORT_TEXTS.defaultSheet[language]} ${sheets.length + 1}`;
        const name = namer.take(pendingTitle ?? fallback, fallback);
        pendingTitle = undefined;
        const header: Cell[] = block.headers.map((text) => ({ type: "text", value: cellSource(text) || " " }));
        const rows: Cell[][] = [header, ...block.rows.map((row) => row.map(bodyCell))];
        sheets.push({ name, rows });
        break;
      }
      default:
        break;
    }
  }
  if (sheets.length === 0) return undefined;
  // The document's sources follow the last sheet's notes as its sources section does: a title and one item per
  // source, named by the mark the cells cite it with.
  if (document.sourceRefs.length > 0) {
    pendingTitle = sourcesHeading(language);
    const marks = sourceReferenceMarks(document);
    document.sourceRefs.forEach((reference, index) => {
      const mark = marks[index];
      addNote({ kind: "item", label: mark === undefined ? `${index + 1}.` : `[${mark}]`, text: escapeInline(sourceReferenceEntry(reference, language)) });
    });
  }
  if (leading.length > 0) {
    const first = sheets[0]!;
    first.notes = [...leading, ...(first.notes ?? [])].slice(0, MAX_NOTES);
  }
  const workbook: Workbook = {
    id: newUuid(),
    name: `${document.title.slice(0, 235)}.xlsx`,
    sheets,
    warnings: [],
    design: "tavik",
  };
  if (charts.length > 0) workbook.charts = charts.map(({ sheet, spec }) => ({ sheet, spec: { ...spec } }));
  return workbook;
}
