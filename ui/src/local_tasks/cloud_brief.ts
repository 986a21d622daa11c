// The prompt of a cloud task: the request followed by a short brief on how the result must be delivered.
import { cut } from "../agent/text";
import { currentLanguage, type Language } from "../shell/language";
import { FORMAT_LABELS, REQUEST_TEXT_LIMIT, type TargetFormat } from "./types";

const MATERIAL_NAMES_LIMIT = 300;

/** The request text trimmed and cut to the request limit. */
export function cutRequestText(text: string): string {
  return cut(text.trim(), REQUEST_TEXT_LIMIT);
}

const TABLE_RULE = {
  de:
    "Liefere die Daten als eine oder mehrere saubere Markdown-Tabellen (erste Zeile Spaltennamen, keine leeren Spalten). " +
    "Jede Tabelle wird ein Tabellenblatt; setze vor jede Tabelle eine kurze ##-Überschrift als Blattname.",
  en:
    "Deliver the data as one or more clean Markdown tables (first row column names, no empty columns). " +
    "Each table becomes a sheet; put a short ## heading before each table as the sheet name.",
};

const DOCUMENT_RULE = {
  de: "Liefere das fertige Ergebnis direkt als vollständiges, gut gegliedertes Markdown-Dokument mit einer #-Überschrift als Titel.",
  en: "Deliver the finished result directly as a complete, well-structured Markdown document with a # heading as the title.",
};

export function cloudBrief(
  text: string,
  format: TargetFormat,
  sources: readonly { name: string }[],
  language: Language = currentLanguage(),
): string {
  const names = cut(sources.map((source) => source.name).join(", "), MATERIAL_NAMES_LIMIT);
  const rule = (format === "xlsx" || format === "csv" ? TABLE_RULE : DOCUMENT_RULE)[language];
  const label = FORMAT_LABELS[format];
  let brief: string;
  if (language === "de") {
    const materials = sources.length > 0 ? ` Arbeite mit den mitgegebenen Unterlagen (${names}).` : "";
    brief =
      "[Tavik-Auftrag: Erledige die Aufgabe vollständig und selbstständig, ohne Rückfragen und ohne Einleitungssatz wie „Hier ist“." +
      `${materials} ${rule} Zielformat: ${label}.]`;
  } else {
    const materials = sources.length > 0 ? ` Work with the provided materials (${names}).` : "";
    brief =
      '[Tavik brief: Complete the task fully and on your own, without follow-up questions and without an opening line like "Here is". ' +
      `Answer in the language of the request.${materials} ${rule} Target format: ${label}.]`;
  }
  return `${cutRequestText(text)}\n\n${brief}`;
}
