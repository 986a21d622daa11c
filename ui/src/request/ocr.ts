// Text recognition of a request's sources: window captures without text as one picture, scanned PDF pages page
// by page. Each recognised source is returned changed; the caller stores it at once.
import { loadRecognition, type OcrPageResult } from "../pdf";
import { pdfOperations, pdfSourceText } from "../pdf/import";
import { pickText } from "../shell/language";
import type { WorkspaceSource } from "../workspace/record";
import { REQUEST_TEXTS, fill } from "./texts";

const TEXT_LIMIT = 200_000;
const PICTURE_WARNING = /^(?:Bild eines|Image of a)/;
const RECOGNITION_WARNING = /Texterkennung|OCR|erkannt|text recognition|recognized|recognised/i;
const TEXT_OPERATIONS = ["preview", "extract", "ask", "export"] as const;

export interface Recognizer {
  recognizeImage(bytes: Uint8Array, sourceId: string, signal?: AbortSignal): Promise<OcrPageResult>;
  recognizePdfPages(
    bytes: Uint8Array,
    pageNumbers: readonly number[],
    sourceId: string,
    progress?: (done: number, total: number) => void,
    signal?: AbortSignal,
  ): Promise<OcrPageResult[]>;
}

/** The recognition engine, loaded on first use. */
export const LOADED_RECOGNIZER: Recognizer = {
  recognizeImage: async (...args) => (await loadRecognition()).recognizeImage(...args),
  recognizePdfPages: async (...args) => (await loadRecognition()).recognizePdfPages(...args),
};

function isBlankCapture(source: WorkspaceSource): boolean {
  return source.context.kind === "snapshot" && source.snapshot !== undefined && source.context.text.trim() === "";
}

function unrecognizedPages(source: WorkspaceSource): number[] {
  if (source.context.kind !== "pdf" || source.pdf === undefined) return [];
  return (source.scanPages ?? []).filter((page) => source.ocr?.[String(page)] === undefined);
}

/** Whether a source needs text recognition before a request can use it. */
export function needsRecognition(source: WorkspaceSource): boolean {
  return isBlankCapture(source) || unrecognizedPages(source).length > 0;
}

/** Up to two warnings of the sources that speak of text recognition. */
export function recognitionWarnings(sources: readonly WorkspaceSource[]): string[] {
  return sources.flatMap((source) => source.warnings).filter((warning) => RECOGNITION_WARNING.test(warning)).slice(0, 2);
}

function unique(list: readonly string[]): string[] {
  return [...new Set(list)];
}

/** Recognises the source when it needs it; `progress` gets the activity texts. */
export async function recognizeSource(
  source: WorkspaceSource,
  recognizer: Recognizer,
  progress: (text: string) => void,
  now: () => Date,
  signal: AbortSignal,
): Promise<WorkspaceSource | undefined> {
  const { context } = source;
  if (isBlankCapture(source)) {
    progress(fill(pickText(REQUEST_TEXTS.ocrPicture), { name: context.name }));
    const result = await recognizer.recognizeImage(source.snapshot!, context.id, signal);
    const text = result.text.slice(0, TEXT_LIMIT);
    const found = text.trim() !== "";
    const scope = `${context.scope.split(" · ")[0]}${fill(pickText(REQUEST_TEXTS.pictureScope), { confidence: Math.round(result.confidence) })}`;
    const warnings = source.warnings.filter((warning) => !PICTURE_WARNING.test(warning)).concat(result.warnings);
    if (!found) warnings.push(fill(pickText(REQUEST_TEXTS.pictureNothing), { name: context.name }));
    return {
      ...source,
      context: { ...context, text, scope: scope.slice(0, 500), ...(found ? { operations: [...TEXT_OPERATIONS] } : {}) },
      warnings: unique(warnings),
    };
  }
  // The recognizer reads at most the first 30 of them.
  const pages = unrecognizedPages(source);
  if (pages.length === 0) return undefined;
  const results = await recognizer.recognizePdfPages(
    source.pdf!,
    pages,
    context.id,
    (done, total) => {
      if (done < total) progress(fill(pickText(REQUEST_TEXTS.ocrPage), { k: done + 1, n: total }));
    },
    signal,
  );
  const recognized = new Map(results.map((result) => [result.pageNumber, result]));
  const pageTexts = (context.pages ?? []).map((page) => {
    const result = recognized.get(page.number);
    return result ? { number: page.number, text: result.text.slice(0, 100_000) } : page;
  });
  const reviewedAt = now().toISOString();
  const ocr = { ...source.ocr };
  for (const result of results) ocr[String(result.pageNumber)] = { method: "local-ocr", confidence: result.confidence, reviewedAt };
  const suffix = pickText(REQUEST_TEXTS.scanScope);
  const scope = context.scope.endsWith(suffix) ? context.scope : `${context.scope}${suffix}`;
  return {
    ...source,
    context: {
      ...context,
      pages: pageTexts,
      text: pdfSourceText(pageTexts).slice(0, TEXT_LIMIT),
      scope: scope.slice(0, 500),
      operations: pdfOperations(pageTexts),
    },
    ocr,
    warnings: unique([...source.warnings, pickText(REQUEST_TEXTS.scanWarning)]),
  };
}
