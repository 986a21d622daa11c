// The safety check of Office files (DOCX, XLSX are ZIP archives): everything is decided on the headers
// before anything is inflated, and the entries are extracted by the offsets that were checked, never by a
// second search of the archive's directory.
import { inflateSync, zipSync, type Zippable } from "fflate";

import { DocumentError } from "../documents/language";
import { IMPORT_LIMITS } from "./limits";
import { IMPORT_TEXTS, notValidOffice } from "./texts";

export type OfficeType = "docx" | "xlsx";

const LOCAL_SIGNATURE = 0x04034b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const END_SIGNATURE = 0x06054b50;
const END_SIZE = 22;
const MAX_COMMENT = 0xffff;
const ZIP64_MARK = 0xffffffff;
const LARGE_ENTRY = 1_048_576;
const MAX_RATIO = 200;

function damaged(): never {
  throw new DocumentError(IMPORT_TEXTS.damagedArchive);
}

interface Entry {
  name: string;
  nameBytes: Uint8Array;
  flags: number;
  method: number;
  compressedSize: number;
  size: number;
  offset: number;
  dataStart: number;
  dataEnd: number;
}

const REFUSED_SEGMENT = /(?:^|\/)(?:activex|embeddings|externallinks)\//i;
const REFUSED_ENDING = /\.(?:exe|dll|com|js|vbs|ps1)$/i;
// A chart's embedded workbook in a Word file is ordinary content.
const WORD_EMBEDDED_WORKBOOK = /^word\/embeddings\/(?:[^/]+\.xlsx)?$/i;

function refusedName(name: string, type: OfficeType): boolean {
  if (type === "docx" && WORD_EMBEDDED_WORKBOOK.test(name)) return false;
  return /vbaproject/i.test(name) || REFUSED_SEGMENT.test(name) || REFUSED_ENDING.test(name);
}

function badName(name: string): boolean {
  if (name.length === 0 || /[\u0000\\:]/.test(name) || name.startsWith("/")) return true;
  return name.split("/").some((segment) => segment === "." || segment === "..");
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

function extract(bytes: Uint8Array, entry: Entry): Uint8Array {
  const data = bytes.subarray(entry.dataStart, entry.dataEnd);
  if (entry.method === 0) {
    if (data.length !== entry.size) damaged();
    return data.slice();
  }
  // One byte more than declared: a stream that fills it inflates past its size and is damaged.
  let out: Uint8Array;
  try {
    out = inflateSync(data, { out: new Uint8Array(entry.size + 1) });
  } catch {
    damaged();
  }
  if (out.length !== entry.size) damaged();
  return out.subarray(0, entry.size);
}

/** Checks an Office archive and returns its entries by name (folders with empty contents). */
export function checkOfficeArchive(bytes: Uint8Array, type: OfficeType): Map<string, Uint8Array> {
  const length = bytes.length;
  if (length > IMPORT_LIMITS.fileBytes || length < END_SIZE) damaged();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  if (u32(0) !== LOCAL_SIGNATURE) damaged();

  let end = -1;
  for (let t = length - END_SIZE; t >= Math.max(0, length - END_SIZE - MAX_COMMENT); t -= 1) {
    if (u32(t) === END_SIGNATURE && t + END_SIZE + u16(t + 20) === length) {
      end = t;
      break;
    }
  }
  if (end < 0) damaged();
  // Readers that search the directory afresh would take a later end record hidden in the comment.
  for (let t = end + 1; t + 4 <= length; t += 1) if (u32(t) === END_SIGNATURE) damaged();
  if (u16(end + 4) !== 0 || u16(end + 6) !== 0) damaged();

  const count = u16(end + 10);
  const directorySize = u32(end + 12);
  const directoryOffset = u32(end + 16);
  if (count === 0 || count !== u16(end + 8) || count > IMPORT_LIMITS.zipEntries || directoryOffset + directorySize !== end) {
    damaged();
  }

  const names = new TextDecoder("utf-8", { fatal: true });
  const seen = new Set<string>();
  const entries: Entry[] = [];
  let total = 0;
  let d = directoryOffset;
  for (let i = 0; i < count; i += 1) {
    if (d + 46 > end || u32(d) !== CENTRAL_SIGNATURE) damaged();
    const flags = u16(d + 8);
    const method = u16(d + 10);
    const compressedSize = u32(d + 20);
    const size = u32(d + 24);
    const nameLength = u16(d + 28);
    const entryEnd = d + 46 + nameLength + u16(d + 30) + u16(d + 32);
    const offset = u32(d + 42);
    if (entryEnd > end || u16(d + 34) !== 0 || (flags & 0x41) !== 0 || (method !== 0 && method !== 8)) damaged();
    if (compressedSize === ZIP64_MARK || size === ZIP64_MARK || offset === ZIP64_MARK) damaged();

    const nameBytes = bytes.subarray(d + 46, d + 46 + nameLength);
    const name = names.decode(nameBytes);
    const folded = name.toLowerCase();
    if (badName(name) || seen.has(folded)) damaged();
    seen.add(folded);

    if (refusedName(name, type)) throw new DocumentError(IMPORT_TEXTS.refusedContent);

    total += size;
    if (
      size > IMPORT_LIMITS.zipEntryBytes ||
      total > IMPORT_LIMITS.expandedZipBytes ||
      (size > LARGE_ENTRY && size / Math.max(compressedSize, 1) > MAX_RATIO)
    ) {
      throw new DocumentError(IMPORT_TEXTS.archiveLimits);
    }

    if (offset + 30 > directoryOffset || u32(offset) !== LOCAL_SIGNATURE) damaged();
    const localNameLength = u16(offset + 26);
    const dataStart = offset + 30 + localNameLength + u16(offset + 28);
    const dataEnd = dataStart + compressedSize;
    if (dataEnd > directoryOffset) damaged();
    if (!sameBytes(bytes.subarray(offset + 30, offset + 30 + localNameLength), nameBytes)) damaged();
    if (u16(offset + 6) !== flags || u16(offset + 8) !== method) damaged();
    if ((flags & 0x08) === 0 && (u32(offset + 18) !== compressedSize || u32(offset + 22) !== size)) damaged();

    entries.push({ name, nameBytes, flags, method, compressedSize, size, offset, dataStart, dataEnd });
    d = entryEnd;
  }
  if (d !== end) damaged();
  const byOffset = [...entries].sort((a, b) => a.offset - b.offset);
  for (let i = 1; i < byOffset.length; i += 1) if (byOffset[i]!.offset < byOffset[i - 1]!.dataEnd) damaged();

  const files = new Map<string, Uint8Array>();
  for (const entry of entries) files.set(entry.name, extract(bytes, entry));

  const xml = new TextDecoder("utf-8", { fatal: true });
  for (const [name, data] of files) {
    if (!/\.(?:xml|rels)$/i.test(name)) continue;
    if (/<!(?:doctype|entity)/i.test(xml.decode(data))) throw new DocumentError(IMPORT_TEXTS.externalEntities);
  }
  const contentTypes = files.get("[Content_Types].xml");
  const main = type === "docx" ? "word/document.xml" : "xl/workbook.xml";
  if (!contentTypes || !files.has(main)) throw new DocumentError(notValidOffice(type === "docx" ? "DOCX" : "XLSX"));
  if (/macroenabled|vbaproject|ms-office\.activex/i.test(xml.decode(contentTypes))) throw new DocumentError(IMPORT_TEXTS.macros);
  return files;
}

/** A fresh archive of exactly the checked entries, stored without compression, for the parsing libraries. */
export function storedArchive(files: ReadonlyMap<string, Uint8Array>): Uint8Array {
  const zippable: Zippable = {};
  for (const [name, data] of files) zippable[name] = [data, { level: 0 }];
  return zipSync(zippable);
}
