// The table export of the document worker: one workbook as XLSX, or one of its sheets as CSV.
import { checkWorkbook } from "../documents/context";
import { DocumentError, interfaceLanguage } from "../documents/language";
import { countText, csvWarnings, sheetToCsv } from "./csv";
import { exportFileName } from "../export/names";
import { TABLE_EXPORT_TEXTS } from "./texts";
import { workbookToXlsx } from "./xlsx";

export const CSV_MIME = "text/csv;charset=utf-8";
export const XLSX_MIME = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

export interface TableExportResult {
  name: string;
  bytes: Uint8Array;
  mime: string;
  warnings: string[];
}

function withoutExtension(name: string, pattern: RegExp): string {
  return name.replace(pattern, "");
}

export async function exportTable(
  input: unknown,
  format: unknown,
  options: { sheetIndex?: number } = {},
): Promise<TableExportResult> {
  const language = interfaceLanguage();
  const workbook = checkWorkbook(input);
  if (format === "csv") {
    const sheetIndex = options.sheetIndex ?? 0;
    const { text, protectedCells } = sheetToCsv(workbook, sheetIndex, language);
    const base =
      workbook.sheets.length > 1
        ? `${withoutExtension(workbook.name, /\.xlsx$/i)}-${workbook.sheets[sheetIndex]!.name}`
        : withoutExtension(workbook.name, /\.(?:csv|xlsx)$/i);
    return {
      name: exportFileName(base, "csv", language),
      bytes: new TextEncoder().encode(text),
      mime: CSV_MIME,
      warnings: csvWarnings(workbook, sheetIndex, protectedCells, language),
    };
  }
  if (format === "xlsx") {
    const { bytes, formulaCells } = await workbookToXlsx(workbook, language);
    return {
      name: exportFileName(withoutExtension(workbook.name, /\.(?:csv|xlsx)$/i), "xlsx", language),
      bytes,
      mime: XLSX_MIME,
      warnings: formulaCells > 0 ? [countText(TABLE_EXPORT_TEXTS.formulaCells, formulaCells, language)] : [],
    };
  }
  throw new DocumentError(TABLE_EXPORT_TEXTS.unsupported, language);
}
