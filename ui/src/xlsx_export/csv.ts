// One sheet of a workbook as a CSV file that spreadsheet programs open without running anything in it.
import { cellText, type Cell, type Workbook } from "../documents/context";
import { DocumentError, type Language } from "../documents/language";
import { TABLE_EXPORT_TEXTS } from "./texts";

export interface CsvResult {
  text: string;
  /** Cells that got a leading apostrophe so that they cannot start a formula. */
  protectedCells: number;
}

/** The cell whose value is written: a formula's cached result, else the formula itself. */
function writtenCell(cell: Cell): Cell {
  return cell.type === "formula" && cell.cached ? cell.cached : cell;
}

// A spreadsheet program reads these starts as a formula (or a command), also after leading blanks.
const FORMULA_START = /^(?:\s*[=+\-@]|[\t\r])/;

export function needsFormulaProtection(text: string): boolean {
  return FORMULA_START.test(text);
}

function quoted(text: string, delimiter: string): string {
  if (text.includes('"') || text.includes("\r") || text.includes("\n") || text.includes(delimiter)) {
    return `"${text.replaceAll('"', '""')}"`;
  }
  return text;
}

/** The text of one sheet; every row on its own line, CRLF line ends, a byte-order mark and a final CRLF. */
export function sheetToCsv(workbook: Workbook, sheetIndex: number, language: Language): CsvResult {
  const sheet = workbook.sheets[sheetIndex];
  if (!sheet) throw new DocumentError(TABLE_EXPORT_TEXTS.noSheet, language);
  const delimiter = workbook.delimiter ?? ";";
  let protectedCells = 0;
  const lines = sheet.rows.map((row) =>
    row
      .map((cell) => {
        const written = writtenCell(cell);
        let text = cellText(cell, language);
        if (written.type === "number") {
          if (delimiter === ";") text = text.replace(".", ",");
        } else if (needsFormulaProtection(text)) {
          text = `'${text}`;
          protectedCells += 1;
        }
        return quoted(text, delimiter);
      })
      .join(delimiter),
  );
  return { text: `\uFEFF${lines.join("\r\n")}\r\n`, protectedCells };
}

export function csvWarnings(workbook: Workbook, sheetIndex: number, protectedCells: number, language: Language): string[] {
  const warnings: string[] = [];
  const sheet = workbook.sheets[sheetIndex]!;
  if (workbook.sheets.length > 1) {
    warnings.push(
      language === "de" ? `CSV enthält ausschließlich das Blatt „${sheet.name}“.` : `The CSV contains only the sheet “${sheet.name}”.`,
    );
  }
  if (protectedCells > 0) warnings.push(countText(TABLE_EXPORT_TEXTS.protectedCells, protectedCells, language));
  return warnings;
}

/** A counted message: German has one form, English a singular and a plural. */
export function countText(
  texts: { de: (n: number) => string; en: (n: number) => string; enOne: string },
  count: number,
  language: Language,
): string {
  if (language === "de") return texts.de(count);
  return count === 1 ? texts.enOne : texts.en(count);
}

