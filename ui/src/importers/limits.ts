// The limits every importer of the page holds to.
export const IMPORT_LIMITS = Object.freeze({
  fileBytes: 26_214_400,
  expandedZipBytes: 67_108_864,
  zipEntries: 2_000,
  zipEntryBytes: 16_777_216,
  pdfPages: 500,
  textCharacters: 200_000,
  tableSheets: 50,
  tableRows: 10_000,
  tableColumns: 100,
  tableCells: 200_000,
} as const);
