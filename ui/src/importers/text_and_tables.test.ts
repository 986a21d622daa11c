import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { Workbook } from "../documents/context";
import { setInterfaceLanguageSource } from "../documents/language";
import { csvCellValue, parseCsv } from "./csv";
import { decodeTextFile } from "./text_file";
import { IMPORT_TEXTS } from "./texts";
import { workbookText } from "./workbook_text";

beforeEach(() => setInterfaceLanguageSource(() => "en"));
afterEach(() => setInterfaceLanguageSource(null));

const utf16 = (text: string, bigEndian: boolean) => {
  const bytes = new Uint8Array(2 + text.length * 2);
  bytes.set(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]);
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    bytes[2 + 2 * i + (bigEndian ? 1 : 0)] = code & 0xff;
    bytes[2 + 2 * i + (bigEndian ? 0 : 1)] = code >> 8;
  }
  return bytes;
};

describe("decodeTextFile", () => {
  it.each<[string, Uint8Array, string]>([
    ["UTF-8 with its byte-order mark and CR line ends", new Uint8Array([0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x0a, 0x62, 0x0d, 0x63]), "a\nb\nc"],
    ["UTF-16 little-endian", utf16("Grüße\tä", false), "Grüße\tä"],
    ["UTF-16 big-endian", utf16("Grüße\f", true), "Grüße\f"],
  ])("reads %s", (_name, bytes, text) => {
    expect(decodeTextFile(bytes)).toBe(text);
  });

  it.each<[string, Uint8Array, string]>([
    ["invalid UTF-8", new Uint8Array([0x61, 0xc3, 0x28]), IMPORT_TEXTS.notText.en],
    ["UTF-16 without a byte-order mark", utf16("abc", false).subarray(2), IMPORT_TEXTS.notText.en],
    ["UTF-16 with an odd byte", utf16("abc", false).subarray(0, 7), IMPORT_TEXTS.notText.en],
    ["a control character", new TextEncoder().encode("a\u0007b"), IMPORT_TEXTS.notText.en],
    ["200,001 characters", new TextEncoder().encode("x".repeat(200_001)), IMPORT_TEXTS.textTooLong.en],
  ])("refuses %s", (_name, bytes, text) => {
    expect(() => decodeTextFile(bytes)).toThrow(text);
  });
});

const cells = (workbook: Workbook) => workbook.sheets[0]!.rows;

describe("parseCsv", () => {
  it("splits at the most frequent delimiter outside quotes and reads a decimal comma under semicolons", () => {
    const semicolon = parseCsv('"a,b,c,d";x;y\n1,5;"1,5";-2,5e3\n', "s.csv");
    expect(semicolon.delimiter).toBe(";");
    expect(cells(semicolon)).toEqual([
      [{ type: "text", value: "a,b,c,d" }, { type: "text", value: "x" }, { type: "text", value: "y" }],
      [{ type: "number", value: 1.5 }, { type: "number", value: 1.5 }, { type: "number", value: -2500 }],
    ]);
    const comma = parseCsv('"1,5",2', "c.csv");
    expect(comma.delimiter).toBe(",");
    expect(cells(comma)).toEqual([[{ type: "text", value: "1,5" }, { type: "number", value: 2 }]]);
    expect(parseCsv("a\tb", "t.csv").delimiter).toBe("\t");
  });

  it("keeps quoting, empty lines and ragged rows", () => {
    expect(cells(parseCsv('"say ""hi""\nthere",b\r\n\r\nc\rlast', "q.csv"))).toEqual([
      [{ type: "text", value: 'say "hi"\nthere' }, { type: "text", value: "b" }],
      [{ type: "empty", value: null }, { type: "empty", value: null }],
      [{ type: "text", value: "c" }, { type: "empty", value: null }],
      [{ type: "text", value: "last" }, { type: "empty", value: null }],
    ]);
    expect(cells(parseCsv("", "e.csv"))).toEqual([[{ type: "empty", value: null }]]);
    expect(cells(parseCsv('a,""', "e.csv"))).toEqual([[{ type: "text", value: "a" }, { type: "empty", value: null }]]);
  });

  it.each([
    ["a quote inside a field", 'ab"c', IMPORT_TEXTS.csvMisplacedQuote.en],
    ["text after a closed quote", '"a"b,c', IMPORT_TEXTS.csvMissingDelimiter.en],
    ["an open quote at the end", '"abc', IMPORT_TEXTS.csvOpenQuote.en],
    ["a row of 101 fields", ",".repeat(100), IMPORT_TEXTS.csvCells.en],
    ["10,001 rows", "x\n".repeat(10_001), IMPORT_TEXTS.csvRows.en],
    ["over 200,000 cells", `${",".repeat(99)}\n`.repeat(2_001), IMPORT_TEXTS.csvCells.en],
  ])("refuses %s", (_name, text, message) => {
    expect(() => parseCsv(text, "bad.csv")).toThrow(message);
  });

  it("names its sheet in the interface language", () => {
    setInterfaceLanguageSource(() => "de");
    expect(parseCsv("a", "x.csv").sheets[0]!.name).toBe("Tabelle 1");
  });
});

describe("csvCellValue", () => {
  it.each<[string, string, unknown]>([
    ["", ",", { type: "empty", value: null }],
    ["TRUE", ",", { type: "boolean", value: true }],
    ["2024-02-29", ",", { type: "date", value: "2024-02-29T00:00:00.000Z" }],
    ["2024-02-29T10:11:12.5Z", ",", { type: "date", value: "2024-02-29T10:11:12.500Z" }],
    ["2023-02-29", ",", { type: "text", value: "2023-02-29" }],
    ["0.25", ",", { type: "number", value: 0.25 }],
    ["-1e3", ",", { type: "number", value: -1000 }],
    ["007", ",", { type: "text", value: "007" }],
    ["1,5", ",", { type: "text", value: "1,5" }],
    ["1,5", ";", { type: "number", value: 1.5 }],
    ["1.000,5", ";", { type: "text", value: "1.000,5" }],
    ["1234567890123456", ",", { type: "text", value: "1234567890123456" }],
    ["123456789012345", ",", { type: "number", value: 123456789012345 }],
    ["1e999", ",", { type: "text", value: "1e999" }],
  ])("reads %j under %j", (field, delimiter, cell) => {
    expect(csvCellValue(field, delimiter as "," | ";")).toEqual(cell);
  });
});

describe("workbookText", () => {
  const workbook: Workbook = {
    id: "3b241101-e2bb-4255-8caf-4136c566a962",
    name: "Noten.xlsx",
    warnings: [],
    sheets: [
      { name: "Noten", rows: [[{ type: "text", value: "Fach" }, { type: "formula", formula: "1+1", value: "1+1", cached: { type: "number", value: 2 } }]] },
      { name: "Intern", hidden: true, rows: [[{ type: "boolean", value: false }]] },
    ],
  };

  it.each([
    ["en", "Noten.xlsx: 2 sheets.\n\nSheet “Noten”: 1 row, 2 columns, 1 formula (stored values only; not recalculated).\n1: Fach | 2\n\nSheet “Intern” (hidden): 1 row, 1 column.\n1: FALSE"],
    ["de", "Noten.xlsx: 2 Tabellenblatt/Tabellenblätter.\n\nBlatt „Noten“: 1 Zeilen, 2 Spalten, 1 Formeln (nur gespeicherte Werte; nicht neu berechnet).\n1: Fach | 2\n\nBlatt „Intern“ (ausgeblendet): 1 Zeilen, 1 Spalten.\n1: FALSE"],
  ] as const)("writes the %s summary", (language, text) => {
    setInterfaceLanguageSource(() => language);
    expect(workbookText(workbook)).toBe(text);
  });

  it("writes numbers in the language's own form for the source view, and plainly for the context", () => {
    const numbers: Workbook = {
      ...workbook,
      sheets: [{ name: "Noten", rows: [[
        { type: "number", value: 9.5 },
        { type: "number", value: -1234.25 },
        { type: "formula", formula: "A1/2", value: "A1/2", cached: { type: "number", value: 4.75 } },
        { type: "text", value: "9.5" },
      ]] }],
    };
    const lastLine = (text: string) => text.split("\n").at(-1);
    setInterfaceLanguageSource(() => "de");
    expect(lastLine(workbookText(numbers, { display: true }))).toBe("1: 9,5 | -1234,25 | 4,75 | 9.5");
    expect(lastLine(workbookText(numbers))).toBe("1: 9.5 | -1234.25 | 4.75 | 9.5");
    setInterfaceLanguageSource(() => "en");
    expect(lastLine(workbookText(numbers, { display: true }))).toBe("1: 9.5 | -1234.25 | 4.75 | 9.5");
  });

  it("refuses a table context over 200,000 characters", () => {
    const rows = Array.from({ length: 2_000 }, () => Array.from({ length: 10 }, () => ({ type: "text" as const, value: "x".repeat(10) })));
    expect(() => workbookText({ ...workbook, sheets: [{ name: "Gross", rows }] })).toThrow(IMPORT_TEXTS.tableContextTooLong.en);
  });
});
