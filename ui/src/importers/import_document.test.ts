import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import { checkReportedType, importDocumentFile, type ImportFile } from "./import_document";
import { IMPORT_TEXTS } from "./texts";
import { docxFiles, wordParagraph, xlsxFiles, zip } from "./testing/office_fixtures";

beforeEach(() => setInterfaceLanguageSource(() => "en"));
afterEach(() => setInterfaceLanguageSource(null));

function file(name: string, content: string | Uint8Array, type = ""): File {
  return new File([(typeof content === "string" ? new TextEncoder().encode(content) : content) as Uint8Array<ArrayBuffer>], name, { type });
}

async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

// Loads the Word converter and the spreadsheet library, which takes seconds on a busy machine.
describe("importDocumentFile", () => {
  it("reads each format into a source of its kind, scope and operations", async () => {
    const read = ["preview", "extract", "ask", "export"];
    const cases: [File, string, string, string[]][] = [
      [file("Notiz.TXT", "Erster Absatz\r\n\r\nZweiter *Absatz*", "text/plain"), "text", "Full text read locally", read],
      [file("Plan.MD", "# Plan\n\n- a\n- b", "text/markdown"), "text", "Full Markdown text; HTML is treated as text", read],
      [file("Werte.csv", "a;b\n1,5;2", "text/csv"), "table", "1 sheet; typed cell values", [...read, "calculate"]],
      [file("Brief.docx", zip(docxFiles(wordParagraph("Hallo"))), "application/zip"), "document", IMPORT_TEXTS.docxScope.en, read],
      [
        file("Mappe.xlsx", zip(xlsxFiles([{ name: "A", data: `<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>` }, { name: "B", data: "" }]))),
        "table",
        "2 sheets; typed cell values; no formula recalculation",
        [...read, "calculate"],
      ],
    ];
    for (const [input, kind, scope, operations] of cases) {
      const result = await importDocumentFile(input);
      const bytes = new Uint8Array(await input.arrayBuffer());
      expect(result.context, input.name).toMatchObject({ kind, scope, operations, name: input.name, selected: true, hash: await sha256(bytes) });
    }
  });

  it("builds a text file's document from its paragraphs, Markdown-escaped", async () => {
    const result = await importDocumentFile(file("Notiz.txt", "Erster Absatz\r\n \r\nZweiter *Absatz*\n\n\n"));
    expect(result.context.text).toBe("Erster Absatz\n \nZweiter *Absatz*\n\n\n");
    expect(result.document?.title).toBe("Notiz");
    expect(result.document?.blocks).toEqual([
      { type: "paragraph", text: "Erster Absatz" },
      { type: "paragraph", text: "Zweiter \\*Absatz\\*" },
    ]);
  });

  it("builds a Markdown file's document and a CSV file's table", async () => {
    const markdown = await importDocumentFile(file("Plan.md", "# Ziel\n\nText"));
    expect(markdown.document?.blocks).toEqual([{ type: "heading", level: 1, text: "Ziel" }, { type: "paragraph", text: "Text" }]);
    const csv = await importDocumentFile(file("Werte.csv", "a;b\n1,5;2"));
    expect(csv.table?.sheets[0]?.rows[1]).toEqual([{ type: "number", value: 1.5 }, { type: "number", value: 2 }]);
    expect(csv.context.text).toBe("Werte.csv: 1 sheet.\n\nSheet “Sheet 1”: 2 rows, 2 columns.\n1: a | b\n2: 1.5 | 2");
  });

  it.each<[string, ImportFile, string]>([
    ["an empty file", file("a.txt", ""), IMPORT_TEXTS.empty.en],
    ["a file over 25 MB", { name: "a.txt", type: "", size: 26_214_401, arrayBuffer: () => Promise.reject(new Error("unread")) }, IMPORT_TEXTS.tooLarge.en],
    ["a name over 240 characters", file(`${"n".repeat(237)}.txt`, "x"), IMPORT_TEXTS.badName.en],
    ["an unsupported extension", file("bild.png", "x"), IMPORT_TEXTS.unsupportedFormat.en],
    ["a name without extension", file("README", "x"), IMPORT_TEXTS.unsupportedFormat.en],
    ["a .txt reported as application/pdf", file("a.txt", "x", "application/pdf"), IMPORT_TEXTS.typeMismatch.en],
    ["a file that changed while read", { name: "a.txt", type: "", size: 5, arrayBuffer: async () => new ArrayBuffer(4) }, IMPORT_TEXTS.changedWhileReading.en],
  ])("refuses %s", async (_name, input, text) => {
    await expect(importDocumentFile(input)).rejects.toThrow(text);
  });

  it("stops on an aborted signal", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(importDocumentFile(file("a.txt", "x"), { signal: controller.signal })).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("checkReportedType", () => {
  it.each([
    ["md", "text/markdown; charset=utf-8"],
    ["csv", " Application/VND.ms-excel "],
    ["docx", "application/zip"],
    ["xlsx", ""],
    ["txt", "application/octet-stream"],
  ])("accepts %s reported as %j", (extension, type) => {
    expect(() => checkReportedType(extension, type)).not.toThrow();
  });

  it.each([
    ["txt", "application/pdf"],
    ["pdf", "text/plain"],
    ["md", "text/html"],
  ])("refuses %s reported as %j", (extension, type) => {
    expect(() => checkReportedType(extension, type)).toThrow(IMPORT_TEXTS.typeMismatch.en);
  });
});
