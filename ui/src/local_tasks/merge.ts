// Merging PDFs into one file, entirely in the page.
import { PDFDocument } from "pdf-lib";

import { DocumentError } from "../documents/language";
import { currentLanguage } from "../shell/language";
import { LOCAL_TASK_TEXTS, withName } from "./texts";

/** A file made by a local task. */
export interface LocalFile {
  name: string;
  bytes: Uint8Array;
  mime: string;
}

export const PDF_MIME = "application/pdf";

/** The abort failure of the local tasks. */
export function localAbortError(): DOMException {
  return new DOMException(LOCAL_TASK_TEXTS.aborted[currentLanguage()], "AbortError");
}

export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw localAbortError();
}

/** Appends all pages of the PDFs in their order to one new PDF. Encrypted inputs are refused, not opened. */
export async function mergePdfs(inputs: readonly { name: string; bytes: Uint8Array }[], signal?: AbortSignal): Promise<LocalFile> {
  if (inputs.length < 2) throw new DocumentError(LOCAL_TASK_TEXTS.mergeNeedsTwo, currentLanguage());
  const merged = await PDFDocument.create();
  for (const input of inputs) {
    throwIfAborted(signal);
    try {
      const source = await PDFDocument.load(input.bytes, { ignoreEncryption: false, updateMetadata: false });
      const pages = await merged.copyPages(source, source.getPageIndices());
      for (const page of pages) merged.addPage(page);
    } catch {
      throw new DocumentError(withName(LOCAL_TASK_TEXTS.mergeUnreadable, input.name), currentLanguage());
    }
  }
  throwIfAborted(signal);
  merged.setProducer("Tavik");
  merged.setCreator("Tavik");
  const bytes = await merged.save();
  return { name: LOCAL_TASK_TEXTS.mergedName[currentLanguage()], bytes, mime: PDF_MIME };
}
