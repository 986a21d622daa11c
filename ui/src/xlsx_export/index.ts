// Table results as XLSX and CSV files.
export { exportTable, CSV_MIME, XLSX_MIME, type TableExportResult } from "./table_export";
