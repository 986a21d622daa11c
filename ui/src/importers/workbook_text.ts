// The text of a table source: a summary line, then per sheet a heading line and one line per row.
import { cellDisplayText, cellText, checkWorkbook, type Workbook } from "../documents/context";
import { DocumentError, interfaceLanguage } from "../documents/language";
import { IMPORT_LIMITS } from "./limits";
import { IMPORT_TEXTS } from "./texts";

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/**
 * With `display`, numbers are written in the interface language's own form (for the source view); the
 * source's context keeps the plain cell texts.
 */
export function workbookText(input: Workbook, options: { display?: boolean } = {}): string {
  const text = options.display === true ? cellDisplayText : cellText;
  const workbook = checkWorkbook(input);
  const language = interfaceLanguage();
  const de = language === "de";
  let length = 0;
  const lines: string[] = [];
  // Stops as soon as the text is known to be too long instead of building all of it first.
  const add = (line: string) => {
    length += (lines.length > 0 ? 1 : 0) + line.length;
    if (length > IMPORT_LIMITS.textCharacters) throw new DocumentError(IMPORT_TEXTS.tableContextTooLong);
    lines.push(line);
  };

  const count = workbook.sheets.length;
  add(de ? `${workbook.name}: ${count} Tabellenblatt/Tabellenblätter.` : `${workbook.name}: ${plural(count, "sheet", "sheets")}.`);
  for (const sheet of workbook.sheets) {
    const rows = sheet.rows.length;
    const columns = Math.max(0, ...sheet.rows.map((row) => row.length));
    const formulas = sheet.rows.reduce((sum, row) => sum + row.filter((cell) => cell.type === "formula").length, 0);
    let head: string;
    if (de) {
      head = `\nBlatt „${sheet.name}“${sheet.hidden ? " (ausgeblendet)" : ""}: ${rows} Zeilen, ${columns} Spalten`;
      if (formulas > 0) head += `, ${formulas} Formeln (nur gespeicherte Werte; nicht neu berechnet)`;
    } else {
      head = `\nSheet “${sheet.name}”${sheet.hidden ? " (hidden)" : ""}: ${plural(rows, "row", "rows")}, ${plural(columns, "column", "columns")}`;
      if (formulas > 0) head += `, ${plural(formulas, "formula", "formulas")} (stored values only; not recalculated)`;
    }
    add(`${head}.`);
    sheet.rows.forEach((row, index) => {
      add(`${index + 1}: ${row.map((cell) => text(cell, language)).join(" | ")}`);
    });
  }
  return lines.join("\n");
}

export function tableScope(workbook: Workbook): string {
  const n = workbook.sheets.length;
  const de = interfaceLanguage() === "de";
  let scope = de ? `${n} Tabellenblatt/Tabellenblätter; typisierte Zellwerte` : `${plural(n, "sheet", "sheets")}; typed cell values`;
  if (workbook.warnings.length > 0) scope += de ? "; keine Formelneuberechnung" : "; no formula recalculation";
  return scope;
}
