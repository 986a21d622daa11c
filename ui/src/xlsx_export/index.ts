// Table results as XLSX and CSV files, and the conversions between documents and workbooks.
export { exportTable, CSV_MIME, XLSX_MIME, type TableExportResult } from "./table_export";
export { documentToWorkbook } from "./document_to_workbook";
export { workbookToMarkdown } from "./markdown";
