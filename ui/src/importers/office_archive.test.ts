import { unzipSync } from "fflate";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import { checkOfficeArchive, storedArchive } from "./office_archive";
import { IMPORT_TEXTS } from "./texts";
import { bombContent, docxFiles, hiddenEndRecord, patchEntry, withComment, wordParagraph, xlsxFiles, zip } from "./testing/office_fixtures";

beforeEach(() => setInterfaceLanguageSource(() => "en"));
afterEach(() => setInterfaceLanguageSource(null));

const docx = docxFiles(wordParagraph("Hallo Welt"));
const goodDocx = zip(docx);
const documentXml = "word/document.xml";
const documentSize = new TextEncoder().encode(docx[documentXml] as string).length;

const DAMAGED = IMPORT_TEXTS.damagedArchive.en;

describe("checkOfficeArchive", () => {
  it("returns every entry of a sound archive, inflated, and the stored rebuild holds the same entries", () => {
    const files = checkOfficeArchive(goodDocx, "docx");
    expect([...files.keys()].sort()).toEqual(Object.keys(docx).sort());
    expect(new TextDecoder().decode(files.get(documentXml))).toBe(docx[documentXml]);
    const rebuilt = unzipSync(storedArchive(files));
    expect(Object.keys(rebuilt).sort()).toEqual(Object.keys(docx).sort());
    expect(checkOfficeArchive(storedArchive(files), "docx").get(documentXml)).toEqual(files.get(documentXml));
  });

  it.each<[string, () => Uint8Array, "docx" | "xlsx", string]>([
    ["shorter than an end record", () => goodDocx.subarray(0, 21), "docx", DAMAGED],
    ["not starting with a local header", () => new Uint8Array([0, ...goodDocx]), "docx", DAMAGED],
    ["without an end record", () => goodDocx.subarray(0, goodDocx.length - 1), "docx", DAMAGED],
    ["with an end record hidden in its comment", () => withComment(goodDocx, hiddenEndRecord()), "docx", DAMAGED],
    ["with an encrypted entry", () => patchEntry(goodDocx, documentXml, { flags: 1 }), "docx", DAMAGED],
    ["with a ZIP64 size", () => patchEntry(goodDocx, documentXml, { compressedSize: 0xffffffff }), "docx", DAMAGED],
    ["with an entry inflating past its declared size", () => patchEntry(goodDocx, documentXml, { size: documentSize - 10 }), "docx", DAMAGED],
    ["with an entry inflating short of its declared size", () => patchEntry(goodDocx, documentXml, { size: documentSize + 10 }), "docx", DAMAGED],
    ["with a '..' name", () => zip({ ...docx, "word/../x.xml": "<a/>" }), "docx", DAMAGED],
    ["with names differing only in case", () => zip({ ...docx, "WORD/Document.xml": "<a/>" }), "docx", DAMAGED],
    ["with a backslash in a name", () => zip({ ...docx, "word\\x.xml": "<a/>" }), "docx", DAMAGED],
    ["with an absolute name", () => zip({ ...docx, "/x.xml": "<a/>" }), "docx", DAMAGED],
    ["bombing: 2 MiB deflated to a few KB", () => zip({ ...docx, "word/media/big.bin": bombContent() }), "docx", IMPORT_TEXTS.archiveLimits.en],
    ["with a macro project", () => zip({ ...docx, "word/vbaProject.bin": "x" }), "docx", IMPORT_TEXTS.refusedContent.en],
    ["with an ActiveX part", () => zip({ ...docx, "word/activeX/activeX1.xml": "<a/>" }), "docx", IMPORT_TEXTS.refusedContent.en],
    ["with an external workbook link", () => zip({ ...xlsxFiles([{ name: "A", data: "" }]), "xl/externalLinks/externalLink1.xml": "<a/>" }), "xlsx", IMPORT_TEXTS.refusedContent.en],
    ["with a program inside", () => zip({ ...docx, "word/media/run.EXE": "MZ" }), "docx", IMPORT_TEXTS.refusedContent.en],
    ["with a workbook embedded in a workbook", () => zip({ ...xlsxFiles([{ name: "A", data: "" }]), "xl/embeddings/b.xlsx": "x" }), "xlsx", IMPORT_TEXTS.refusedContent.en],
    ["with a document type declaration", () => zip({ ...docx, [documentXml]: `<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><x>&e;</x>` }), "docx", IMPORT_TEXTS.externalEntities.en],
    ["with an entity in a relationship part", () => zip({ ...docx, "_rels/.rels": `<!entity a "b">` }), "docx", IMPORT_TEXTS.externalEntities.en],
    ["with macro-enabled content types", () => zip({ ...docx, "[Content_Types].xml": `<Types><Override ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/></Types>` }), "docx", IMPORT_TEXTS.macros.en],
    ["without the main part of its type", () => goodDocx, "xlsx", "The file is not a valid XLSX document."],
  ])("refuses an archive %s", (_name, make, type, text) => {
    expect(() => checkOfficeArchive(make(), type)).toThrow(text);
  });

  // The limits hold on the declared sizes, before anything is inflated, so a declared size is patched into the
  // headers of a stored entry: at a limit the archive passes the limit and is found damaged only when the entry
  // does not unpack to what it declared; one past, the limit refuses it. Each stored entry is large enough that
  // its declared size stays under the ratio that refuses bombs. The limits are written out here rather than read
  // from the importer's own record, so that a changed limit fails.
  describe("at and one past each limit", () => {
    const MIB = 1024 * 1024;
    const stored = new Uint8Array(90_000);
    const bigNames = ["word/media/a.bin", "word/media/b.bin", "word/media/c.bin", "word/media/d.bin"];
    const withDeclared = (sizes: number[]) => {
      const files = { ...docx, ...Object.fromEntries(sizes.map((_, i) => [bigNames[i]!, stored])) };
      return sizes.reduce((bytes, size, i) => patchEntry(bytes, bigNames[i]!, { size }), zip(files, true));
    };
    // The unpacked size of the Word parts beside the large entries.
    const wordParts = Object.values(docx).reduce((sum, part) => sum + new TextEncoder().encode(part as string).length, 0);
    const entry = 16 * MIB;
    const totalWith = (over: number) => [entry, entry, entry, 64 * MIB - 3 * entry - wordParts + over];
    const withEntries = (count: number) => {
      const files: Record<string, string> = { ...(docx as Record<string, string>) };
      for (let i = Object.keys(files).length; i < count; i += 1) files[`word/media/f${i}.txt`] = "";
      return zip(files);
    };

    it.each<[string, () => Uint8Array, string | null]>([
      ["2,000 entries", () => withEntries(2_000), null],
      ["2,001 entries", () => withEntries(2_001), DAMAGED],
      ["an entry declaring 16 MiB", () => withDeclared([entry]), DAMAGED],
      ["an entry declaring one byte more than 16 MiB", () => withDeclared([entry + 1]), IMPORT_TEXTS.archiveLimits.en],
      ["entries declaring 64 MiB in all", () => withDeclared(totalWith(0)), DAMAGED],
      ["entries declaring one byte more than 64 MiB in all", () => withDeclared(totalWith(1)), IMPORT_TEXTS.archiveLimits.en],
    ])("%s", (_name, make, refusal) => {
      const bytes = make();
      if (refusal === null) expect(checkOfficeArchive(bytes, "docx").size).toBeGreaterThan(0);
      else expect(() => checkOfficeArchive(bytes, "docx")).toThrow(refusal);
    });
  });

  it("accepts a chart's workbook under word/embeddings in a Word file", () => {
    const files = checkOfficeArchive(zip({ ...docx, "word/embeddings/": "", "word/embeddings/Chart1.XLSX": "x" }), "docx");
    expect(files.has("word/embeddings/Chart1.XLSX")).toBe(true);
  });

  it("refuses overlapping entries and a directory that does not end at the end record", () => {
    const bytes = goodDocx.slice();
    const view = new DataView(bytes.buffer);
    let end = bytes.length - 22;
    while (view.getUint32(end, true) !== 0x06054b50) end -= 1;
    const directory = view.getUint32(end + 16, true);
    // The second entry's local header offset pointed at the first one's.
    const secondCentral = directory + 46 + view.getUint16(directory + 28, true) + view.getUint16(directory + 30, true);
    view.setUint32(secondCentral + 42, 0, true);
    expect(() => checkOfficeArchive(bytes, "docx")).toThrow(DAMAGED);
  });

  it("lets a name that is not UTF-8 fail with the decoder's own text", () => {
    const bytes = zip({ ...docx, "word/a.xml": "<a/>" });
    const at = bytes.indexOf(0x61, bytes.length - 200); // the "a" of word/a.xml in the central directory
    const patched = bytes.slice();
    for (let i = at; i < bytes.length; i += 1) {
      if (new TextDecoder().decode(bytes.subarray(i - 5, i + 1)) === "word/a") {
        patched[i] = 0xff;
        break;
      }
    }
    expect(() => checkOfficeArchive(patched, "docx")).toThrow(TypeError);
  });
});
