// Small Office archives made at test time, and changes to their headers that make them hostile.
import { zipSync, type Zippable } from "fflate";

const encoder = new TextEncoder();

export type Files = Record<string, string | Uint8Array>;

/** A ZIP archive of the given entries, deflated unless `stored`. */
export function zip(files: Files, stored = false): Uint8Array {
  const zippable: Zippable = {};
  for (const [name, data] of Object.entries(files)) {
    zippable[name] = [typeof data === "string" ? encoder.encode(data) : data, { level: stored ? 0 : 6, mtime: new Date(2024, 0, 1) }];
  }
  return zipSync(zippable);
}

const WORD_TYPES = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`;
const PACKAGE_RELS = (target: string) => `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="${target}"/></Relationships>`;

/** Word paragraphs: `p(text, style?)`. */
export function wordParagraph(text: string, style?: string): string {
  const properties = style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : "";
  return `<w:p>${properties}<w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
}

export function docxFiles(bodyXml: string): Files {
  return {
    "[Content_Types].xml": WORD_TYPES,
    "_rels/.rels": PACKAGE_RELS("word/document.xml"),
    "word/document.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${bodyXml}</w:body></w:document>`,
  };
}

const SHEET_TYPES = (sheets: number) => `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>${Array.from(
  { length: sheets },
  (_, i) => `<Override PartName="/xl/worksheets/sheet${i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`,
).join("")}</Types>`;

/** A workbook whose sheets are given as the inner XML of their sheetData (plus anything after it). */
export function xlsxFiles(sheets: { name: string; data: string; after?: string; state?: "hidden" }[]): Files {
  const files: Files = {
    "[Content_Types].xml": SHEET_TYPES(sheets.length),
    "_rels/.rels": PACKAGE_RELS("xl/workbook.xml"),
    "xl/workbook.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>${sheets
      .map((s, i) => `<sheet name="${s.name}" sheetId="${i + 1}"${s.state ? ` state="${s.state}"` : ""} r:id="rId${i + 1}"/>`)
      .join("")}</sheets></workbook>`,
    "xl/_rels/workbook.xml.rels": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${sheets
      .map(
        (_, i) =>
          `<Relationship Id="rId${i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`,
      )
      .join("")}</Relationships>`,
  };
  sheets.forEach((sheet, i) => {
    files[`xl/worksheets/sheet${i + 1}.xml`] = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${sheet.data}</sheetData>${sheet.after ?? ""}</worksheet>`;
  });
  return files;
}

/** Offsets of an entry's central and local headers. */
function headers(bytes: Uint8Array, name: string): { central: number; local: number } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = bytes.length - 22;
  while (view.getUint32(end, true) !== 0x06054b50) end -= 1;
  let d = view.getUint32(end + 16, true);
  const wanted = encoder.encode(name);
  while (d < end) {
    const nameLength = view.getUint16(d + 28, true);
    const here = bytes.subarray(d + 46, d + 46 + nameLength);
    if (here.length === wanted.length && here.every((b, i) => b === wanted[i])) {
      return { central: d, local: view.getUint32(d + 42, true) };
    }
    d += 46 + nameLength + view.getUint16(d + 30, true) + view.getUint16(d + 32, true);
  }
  throw new Error(`no entry ${name}`);
}

/** Rewrites header fields of one entry, in the central directory and the local header alike. */
export function patchEntry(source: Uint8Array, name: string, fields: { flags?: number; compressedSize?: number; size?: number }): Uint8Array {
  const bytes = source.slice();
  const view = new DataView(bytes.buffer);
  const { central, local } = headers(bytes, name);
  if (fields.flags !== undefined) {
    view.setUint16(central + 8, fields.flags, true);
    view.setUint16(local + 6, fields.flags, true);
  }
  if (fields.compressedSize !== undefined) {
    view.setUint32(central + 20, fields.compressedSize, true);
    view.setUint32(local + 18, fields.compressedSize, true);
  }
  if (fields.size !== undefined) {
    view.setUint32(central + 24, fields.size, true);
    view.setUint32(local + 22, fields.size, true);
  }
  return bytes;
}

/** Sets the archive comment. */
export function withComment(source: Uint8Array, comment: Uint8Array): Uint8Array {
  const bytes = new Uint8Array(source.length + comment.length);
  bytes.set(source);
  bytes.set(comment, source.length);
  new DataView(bytes.buffer).setUint16(source.length - 2, comment.length, true);
  return bytes;
}

/** A comment holding a second end record, which readers that search from the end would take. */
export function hiddenEndRecord(): Uint8Array {
  const record = new Uint8Array(30);
  new DataView(record.buffer).setUint32(0, 0x06054b50, true);
  return record;
}

/** 2 MiB that deflate to about 8 KB: zeros with a short stretch of noise. */
export function bombContent(): Uint8Array {
  const data = new Uint8Array(2 * 1024 * 1024);
  let seed = 7;
  for (let i = 0; i < 7_000; i += 1) {
    seed = (seed * 1_103_515_245 + 12_345) >>> 0;
    data[i] = seed >>> 24;
  }
  return data;
}
