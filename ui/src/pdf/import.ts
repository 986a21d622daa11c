// Reads the text of every page of a PDF in the page (pdf.js runs its parser in its own worker) and marks the
// pages that carry almost no text as scan pages, for text recognition later.

import { DocumentError, type TwoLanguageText } from "../documents/language";
import { joinPdfTextItems } from "./join";
import { isPasswordError, openPdf } from "./pdfjs";
import { PDF_TEXTS, pdfScope, scanPagesWarning } from "./texts";

export const PDF_IMPORT_LIMITS = Object.freeze({
  pages: 500,
  pageCharacters: 100_000,
  totalCharacters: 200_000,
  // Each page counts this much on top of its text: its marker and separators.
  pageOverhead: 30,
  // Fewer characters than this (white space not counted) make a scan page.
  scanPageCharacters: 8,
});

export interface PdfPageText {
  number: number;
  text: string;
}

export interface PdfText {
  pages: PdfPageText[];
  scanPages: number[];
  warnings: TwoLanguageText[];
}

// How many pages beyond the current one are asked for ahead.
const PAGES_AHEAD = 8;

const PDF_SIGNATURE = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"

export function hasPdfSignature(bytes: Uint8Array): boolean {
  return bytes.length >= PDF_SIGNATURE.length && PDF_SIGNATURE.every((b, i) => bytes[i] === b);
}

export function isScanPageText(text: string): boolean {
  return text.replace(/\s/gu, "").length < PDF_IMPORT_LIMITS.scanPageCharacters;
}

export async function importPdfText(bytes: Uint8Array, signal?: AbortSignal): Promise<PdfText> {
  if (!hasPdfSignature(bytes)) throw new DocumentError(PDF_TEXTS.noSignature);
  signal?.throwIfAborted();
  const task = await openPdf(bytes);
  const onAbort = () => void task.destroy();
  signal?.addEventListener("abort", onAbort, { once: true });
  try {
    const pdf = await task.promise;
    if (pdf.numPages > PDF_IMPORT_LIMITS.pages) throw new DocumentError(PDF_TEXTS.tooManyPages);
    const pages: PdfPageText[] = [];
    const scanPages: number[] = [];
    let total = 0;
    // Pages are read in order, but the next few are already asked for while one is joined: the worker answers
    // them back to back instead of waiting for each round trip.
    const asked = new Map<number, Promise<string>>();
    let nextToAsk = 1;
    const readPage = async (number: number): Promise<string> => {
      const page = await pdf.getPage(number);
      try {
        return joinPdfTextItems((await page.getTextContent()).items);
      } finally {
        page.cleanup();
      }
    };
    for (let number = 1; number <= pdf.numPages; number += 1) {
      signal?.throwIfAborted();
      for (; nextToAsk <= Math.min(pdf.numPages, number + PAGES_AHEAD); nextToAsk += 1) {
        const reading = readPage(nextToAsk);
        reading.catch(() => undefined); // awaited in turn below, or dropped when an earlier page fails
        asked.set(nextToAsk, reading);
      }
      const text = await asked.get(number)!;
      asked.delete(number);
      total += text.length + PDF_IMPORT_LIMITS.pageOverhead;
      if (text.length > PDF_IMPORT_LIMITS.pageCharacters || total > PDF_IMPORT_LIMITS.totalCharacters) {
        throw new DocumentError(PDF_TEXTS.textTooLong);
      }
      if (isScanPageText(text)) scanPages.push(number);
      pages.push({ number, text });
    }
    const warnings = scanPages.length > 0 ? [scanPagesWarning(scanPages.length)] : [];
    return { pages, scanPages, warnings };
  } catch (error) {
    if (signal?.aborted) throw signal.reason;
    if (isPasswordError(error)) throw new DocumentError(PDF_TEXTS.passwordProtected);
    if (error instanceof DocumentError) throw error;
    // The parser's own report ("Invalid PDF structure.") is English and means nothing to the user.
    throw new DocumentError(PDF_TEXTS.unreadable);
  } finally {
    signal?.removeEventListener("abort", onAbort);
    await task.destroy();
  }
}

// The marker that precedes every page's text in a PDF source's text, in every interface language.
export function pdfPageMarker(number: number): string {
  return `[Seite ${number}]`;
}

export function pdfSourceText(pages: readonly PdfPageText[]): string {
  return pages.map((page) => `${pdfPageMarker(page.number)}\n${page.text}`).join("\n\n");
}

export type PdfOperation = "preview" | "extract" | "ask" | "export";

// What a PDF source offers: a PDF without any text can only be looked at and passed on.
export function pdfOperations(pages: readonly PdfPageText[]): PdfOperation[] {
  const hasText = pages.some((page) => page.text.replace(/\s/gu, "") !== "");
  return hasText ? ["preview", "extract", "ask", "export"] : ["preview", "export"];
}

export interface PdfImport {
  pages: PdfPageText[];
  text: string;
  scope: TwoLanguageText;
  operations: PdfOperation[];
  pdfBytes: Uint8Array;
  scanPages: number[];
  warnings: TwoLanguageText[];
}

// The PDF branch of the file import: everything of the source that comes from the file itself (the caller
// adds identity, name, time and hash).
export async function importPdf(bytes: Uint8Array, signal?: AbortSignal): Promise<PdfImport> {
  const { pages, scanPages, warnings } = await importPdfText(bytes, signal);
  return {
    pages,
    text: pdfSourceText(pages),
    scope: pdfScope(pages.length, scanPages.length),
    operations: pdfOperations(pages),
    pdfBytes: bytes,
    scanPages,
    warnings,
  };
}
