// The importers' messages, each in German and English.
import type { TwoLanguageText } from "../documents/language";

export const IMPORT_TEXTS = {
  empty: { de: "Die Datei ist leer.", en: "The file is empty." },
  tooLarge: { de: "Die Datei überschreitet 25 MB.", en: "The file exceeds 25 MB." },
  badName: { de: "Der Dateiname ist ungültig oder zu lang.", en: "The file name is invalid or too long." },
  unsupportedFormat: {
    de: "Unterstützt werden PDF, DOCX, Markdown, TXT, CSV und XLSX.",
    en: "Supported formats are PDF, DOCX, Markdown, TXT, CSV and XLSX.",
  },
  typeMismatch: {
    de: "Dateiendung und gemeldeter Dateityp passen nicht zusammen.",
    en: "The file extension and the reported file type do not match.",
  },
  changedWhileReading: { de: "Die Datei wurde während des Lesens verändert.", en: "The file changed while it was being read." },
  textTooLong: {
    de: "Der Text überschreitet 200.000 Zeichen. Bitte einen kleineren Ausschnitt importieren.",
    en: "The text exceeds 200,000 characters. Please import a smaller excerpt.",
  },
  notText: {
    de: "Die Textdatei muss UTF-8 oder UTF-16 mit BOM enthalten und darf keine Binärdaten enthalten.",
    en: "The text file must be UTF-8, or UTF-16 with a BOM, and must not contain binary data.",
  },
  docxScope: {
    de: "Text, Überschriften, einfache Listen und Tabellen; komplexes Word-Layout nicht übernommen",
    en: "Text, headings, simple lists and tables; complex Word layout not imported",
  },
  markdownScope: {
    de: "Vollständiger Markdown-Text; HTML wird als Text behandelt",
    en: "Full Markdown text; HTML is treated as text",
  },
  textScope: { de: "Vollständiger Text lokal ausgelesen", en: "Full text read locally" },
  // Office archives
  damagedArchive: {
    de: "Die Office-Datei enthält ein beschädigtes oder nicht unterstütztes ZIP-Archiv.",
    en: "The Office file contains a damaged or unsupported ZIP archive.",
  },
  refusedContent: {
    de: "Makros, eingebettete Programme und externe Tabellenverknüpfungen werden nicht unterstützt.",
    en: "Macros, embedded programs and external workbook links are not supported.",
  },
  archiveLimits: {
    de: "Die entpackte Office-Datei überschreitet die Sicherheitsgrenzen.",
    en: "The unpacked Office file exceeds the safety limits.",
  },
  externalEntities: { de: "XML mit externen Entitäten ist nicht zulässig.", en: "XML with external entities is not allowed." },
  macros: {
    de: "Dateien mit Makros oder aktiven Inhalten werden nicht importiert.",
    en: "Files with macros or active content are not imported.",
  },
  // Word
  wordTextTooLong: {
    de: "Der Word-Text überschreitet 200.000 Zeichen. Bitte einen kleineren Ausschnitt importieren.",
    en: "The Word text exceeds 200,000 characters. Please import a smaller excerpt.",
  },
  wordImported: {
    de: "Word-Text, Überschriften, einfache Listen und Tabellen wurden übernommen. Bilder, Textfelder und komplexe Layouts werden nicht verlustfrei importiert.",
    en: "Word text, headings, simple lists and tables were imported. Images, text boxes and complex layouts are not imported losslessly.",
  },
  wordConverterMessages: {
    de: "Mammoth hat nicht unterstützte Word-Elemente gemeldet; bitte den importierten Inhalt prüfen.",
    en: "The Word converter (Mammoth) reported unsupported elements; please check the imported content.",
  },
  wordTooLarge: {
    de: "Das Word-Dokument ist für den lokalen Editor zu groß.",
    en: "The Word document is too large for the local editor.",
  },
  nestedTables: {
    de: "Verschachtelte Word-Tabellen werden nicht unterstützt.",
    en: "Nested Word tables are not supported.",
  },
  nestedLists: {
    de: "Verschachtelte Word-Listen werden in dieser Version nicht unterstützt.",
    en: "Nested Word lists are not supported in this version.",
  },
  // Spreadsheets
  sharedStrings: {
    de: "Die Datei enthält zu viele gemeinsam gespeicherte Zelltexte.",
    en: "The file contains too many shared cell texts.",
  },
  tooManySheets: { de: "Die Datei enthält mehr als 50 Tabellenblätter.", en: "The file contains more than 50 sheets." },
  refRange: {
    de: "Ein Zell- oder Verbindungsbereich überschreitet die lokale Tabellengrenze.",
    en: "A cell or merge range exceeds the local table limit.",
  },
  rowIndex: {
    de: "Die Tabelle überschreitet 10.000 Zeilen oder enthält einen ungültigen Zeilenindex.",
    en: "The table exceeds 10,000 rows or contains an invalid row index.",
  },
  columnIndex: {
    de: "Die Tabelle überschreitet 100 Spalten oder enthält einen ungültigen Spaltenindex.",
    en: "The table exceeds 100 columns or contains an invalid column index.",
  },
  mergeRef: {
    de: "Die Tabelle enthält einen ungültigen Zellverbindungsbereich.",
    en: "The table contains an invalid merged-cell range.",
  },
  mergeCells: {
    de: "Die verbundenen Zellbereiche überschreiten 200.000 Zellen.",
    en: "The merged cell ranges exceed 200,000 cells.",
  },
  cellRef: { de: "Die Tabelle enthält einen ungültigen Zellindex.", en: "The table contains an invalid cell index." },
  cellLimits: {
    de: "Die Tabelle überschreitet 10.000 Zeilen, 100 Spalten oder 200.000 Zellen.",
    en: "The table exceeds 10,000 rows, 100 columns or 200,000 cells.",
  },
  embeddedObjects: {
    de: "Eingebettete Tabellenobjekte werden nicht importiert.",
    en: "Embedded spreadsheet objects are not imported.",
  },
  rectangles: {
    de: "Die rechteckigen Blattbereiche überschreiten insgesamt 200.000 Zellen.",
    en: "The rectangular sheet ranges exceed 200,000 cells in total.",
  },
  sheetRange: {
    de: "Das Tabellenblatt überschreitet die lokale Bereichsgrenze.",
    en: "The sheet exceeds the local range limit.",
  },
  invalidNumber: { de: "Die Tabelle enthält eine ungültige Zahl.", en: "The table contains an invalid number." },
  invalidDate: { de: "Die Tabelle enthält ein ungültiges Datum.", en: "The table contains an invalid date." },
  cellType: {
    de: "Ein Zelltyp in dieser Tabelle wird nicht unterstützt.",
    en: "A cell type in this table is not supported.",
  },
  // CSV
  csvMisplacedQuote: {
    de: "Die CSV-Datei enthält falsch platzierte Anführungszeichen.",
    en: "The CSV file contains misplaced quotation marks.",
  },
  csvMissingDelimiter: {
    de: "Nach einer CSV-Textzelle fehlt ein Trennzeichen.",
    en: "A delimiter is missing after a quoted CSV cell.",
  },
  csvOpenQuote: { de: "Eine CSV-Textzelle wurde nicht geschlossen.", en: "A quoted CSV cell is not closed." },
  csvCells: {
    de: "Die Tabelle überschreitet die lokale Zell- oder Spaltengrenze.",
    en: "The table exceeds the local cell or column limit.",
  },
  csvRows: { de: "Die Tabelle überschreitet 10.000 Zeilen.", en: "The table exceeds 10,000 rows." },
  tableContextTooLong: {
    de: "Der Tabellenkontext überschreitet 200.000 Zeichen. Bitte kleinere Blätter importieren.",
    en: "The table context exceeds 200,000 characters. Please import smaller sheets.",
  },
} satisfies Record<string, TwoLanguageText>;

export function notValidOffice(type: "DOCX" | "XLSX"): TwoLanguageText {
  return { de: `Die Datei ist kein gültiges ${type}-Dokument.`, en: `The file is not a valid ${type} document.` };
}
