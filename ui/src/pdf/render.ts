// Renders one PDF page into a PNG picture sized for text recognition.

import { DocumentError } from "../documents/language";
import { OCR_LIMITS, ocrPictureSize, startTimeLimit } from "./limits";
import { isPasswordError, openPdf } from "./pdfjs";
import { PDF_TEXTS } from "./texts";

export interface PreparedPicture {
  image: Uint8Array;
  width: number;
  height: number;
  pageNumber: number;
}

export interface ProgressReport {
  phase: "rendering" | "loading" | "recognizing";
  progress: number;
}

export interface OcrStepOptions {
  signal?: AbortSignal | undefined;
  timeLimitMs?: number | undefined;
  progress?: ((report: ProgressReport) => void) | undefined;
}

export function isValidOcrPageNumber(page: unknown): page is number {
  return Number.isInteger(page) && (page as number) >= 1 && (page as number) <= OCR_LIMITS.pages;
}

export function canvasToPng(canvas: HTMLCanvasElement): Promise<Uint8Array | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => {
        if (!blob) return resolve(null);
        blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), () => resolve(null));
      }, "image/png");
    } catch {
      resolve(null);
    }
  });
}

export async function renderPdfPage(bytes: Uint8Array, pageNumber: number, options: OcrStepOptions = {}): Promise<PreparedPicture> {
  if (!(bytes instanceof Uint8Array) || bytes.length === 0 || bytes.length > OCR_LIMITS.pdfBytes) {
    throw new DocumentError(PDF_TEXTS.pdfTooLargeForOcr);
  }
  if (!isValidOcrPageNumber(pageNumber)) throw new DocumentError(PDF_TEXTS.invalidOcrPage);
  const limit = startTimeLimit(options.timeLimitMs, OCR_LIMITS.previewTimeoutMs, options.signal);
  options.progress?.({ phase: "rendering", progress: 0 });
  let task: Awaited<ReturnType<typeof openPdf>> | null = null;
  let rendering: { cancel(): void } | null = null;
  const canvas = document.createElement("canvas");
  const onAbort = () => {
    rendering?.cancel();
    void task?.destroy();
  };
  limit.signal.addEventListener("abort", onAbort, { once: true });
  try {
    const opening = openPdf(bytes, { useWorkerFetch: false });
    // A task that arrives after the limit fired is destroyed at once.
    opening.then((opened) => limit.signal.aborted && void opened.destroy(), () => undefined);
    task = await limit.race(opening);
    const pdf = await limit.race(task.promise);
    if (pdf.numPages > OCR_LIMITS.pages || pageNumber > pdf.numPages) throw new DocumentError(PDF_TEXTS.ocrPageMissing);
    const page = await limit.race(pdf.getPage(pageNumber));
    const base = page.getViewport({ scale: 1 });
    const size = ocrPictureSize(base.width, base.height);
    const viewport = page.getViewport({ scale: size.scale });
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d", { alpha: false });
    if (!context) throw new DocumentError(PDF_TEXTS.previewUnavailable);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, size.width, size.height);
    // The print intent draws without waiting for animation frames, which a hidden window never gets.
    const render = page.render({ canvas: null, canvasContext: context, viewport, background: "#ffffff", intent: "print" });
    rendering = render;
    await limit.race(render.promise);
    rendering = null;
    const image = await limit.race(canvasToPng(canvas));
    if (!image) throw new DocumentError(PDF_TEXTS.pageNotEncoded);
    if (image.length > OCR_LIMITS.imageBytes) throw new DocumentError(PDF_TEXTS.preparedTooLarge);
    options.progress?.({ phase: "rendering", progress: 1 });
    return { image, width: size.width, height: size.height, pageNumber };
  } catch (error) {
    if (limit.signal.aborted) throw limit.signal.reason;
    if (error instanceof DocumentError) throw error;
    if (isPasswordError(error)) throw new DocumentError(PDF_TEXTS.passwordProtected);
    // The parser's and the canvas's own reports are English and mean nothing to the user.
    throw new DocumentError(PDF_TEXTS.unreadable);
  } finally {
    limit.end();
    limit.signal.removeEventListener("abort", onAbort);
    rendering?.cancel();
    await task?.destroy();
    canvas.width = 0;
    canvas.height = 0;
  }
}
