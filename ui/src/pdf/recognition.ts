// Local text recognition: scan pages of a PDF and pictures are read by the bundled tesseract.js engine with the
// German and English models. Loaded on demand (it is only needed when a request uses a scanned source); every
// recognition starts its own engine worker and terminates it at the end.

import { DocumentError, textIn, type TwoLanguageText } from "../documents/language";
import { OCR_LIMITS, startTimeLimit } from "./limits";
import { pictureDimensions } from "./picture_header";
import { canvasToPng, isValidOcrPageNumber, renderPdfPage, type OcrStepOptions, type PreparedPicture } from "./render";
import { PDF_TEXTS } from "./texts";

export const OCR_FOLDER = "/ocr/";
export const OCR_LANGUAGES = ["deu", "eng"] as const;
export const OCR_MAX_PAGES_PER_CALL = 30;
// Pictures whose header announces more pixels than this are refused before they are decoded.
export const OCR_MAX_DECODED_PIXELS = 120_000_000;
const MAX_SOURCE_ID = 256;
const LOW_CONFIDENCE = 80;

export interface OcrPageResult {
  sourceId: string;
  pageNumber: number;
  text: string;
  confidence: number;
  method: "local-ocr";
  languages: ["deu", "eng"];
  uncertain: true;
  warnings: string[];
}

function checkSource(sourceId: unknown, pageNumber: unknown): void {
  if (typeof sourceId !== "string" || sourceId.length === 0 || sourceId.length > MAX_SOURCE_ID || !isValidOcrPageNumber(pageNumber)) {
    throw new DocumentError(PDF_TEXTS.invalidSource);
  }
}

export function ocrPageResult(sourceId: string, pageNumber: number, text: unknown, confidence: unknown): OcrPageResult {
  checkSource(sourceId, pageNumber);
  if (typeof text !== "string" || text.length > OCR_LIMITS.textCharacters) throw new DocumentError(PDF_TEXTS.textInvalid);
  const stored = text.replaceAll("\u0000", "").trim();
  const engineConfidence = typeof confidence === "number" && Number.isFinite(confidence) ? Math.min(100, Math.max(0, confidence)) : 0;
  const finalConfidence = stored === "" ? 0 : engineConfidence;
  const warnings: TwoLanguageText[] = [];
  if (stored === "") warnings.push(PDF_TEXTS.noTextFound);
  else if (finalConfidence < LOW_CONFIDENCE) warnings.push(PDF_TEXTS.lowConfidence);
  warnings.push(PDF_TEXTS.misreadWarning, PDF_TEXTS.structureWarning);
  return {
    sourceId,
    pageNumber,
    text: stored,
    confidence: finalConfidence,
    method: "local-ocr",
    languages: ["deu", "eng"],
    uncertain: true,
    warnings: warnings.map((w) => textIn(w)),
  };
}

// --- the engine script ---

interface EngineWorker {
  setParameters(params: Record<string, string>): Promise<unknown>;
  recognize(image: Blob, options: object, output: Record<string, boolean>): Promise<{ data: { text?: unknown; confidence?: unknown } }>;
  terminate(): Promise<unknown>;
}
interface Engine {
  createWorker(langs: string[], oem: number, options: Record<string, unknown>): Promise<EngineWorker>;
}

function globalEngine(): Engine | undefined {
  return (globalThis as { Tesseract?: Engine }).Tesseract;
}

let engineLoad: Promise<Engine> | null = null;

// One shared load of the engine's script; a failed load is forgotten so that the next call tries again.
export function loadEngine(): Promise<Engine> {
  const present = globalEngine();
  if (present) return Promise.resolve(present);
  if (!engineLoad) {
    engineLoad = new Promise<Engine>((resolve, reject) => {
      const script = document.createElement("script");
      script.src = `${OCR_FOLDER}tesseract.min.js`;
      script.async = true;
      script.onload = () => {
        const engine = globalEngine();
        if (engine) return resolve(engine);
        engineLoad = null;
        reject(new DocumentError(PDF_TEXTS.recognitionFailed));
      };
      script.onerror = () => {
        script.remove();
        engineLoad = null;
        reject(new DocumentError(PDF_TEXTS.engineNotStarted));
      };
      document.head.appendChild(script);
    });
  }
  return engineLoad;
}

// The engine makes its Web Worker inside createWorker and hands it out only once the models are loaded. To end a
// worker that is still being created, the Worker constructor is watched during the (synchronous) start of the
// call.
function createWorkerWatched(engine: Engine, options: Record<string, unknown>): { creating: Promise<EngineWorker>; spawned: Worker[] } {
  const spawned: Worker[] = [];
  const NativeWorker = globalThis.Worker;
  globalThis.Worker = class extends NativeWorker {
    constructor(url: string | URL, workerOptions?: WorkerOptions) {
      super(url, workerOptions);
      spawned.push(this);
    }
  };
  try {
    return { creating: engine.createWorker([...OCR_LANGUAGES], 1, options), spawned };
  } finally {
    globalThis.Worker = NativeWorker;
  }
}

function validPicture(picture: PreparedPicture): boolean {
  const { image, width, height } = picture;
  return (
    image instanceof Uint8Array &&
    image.length >= 1 &&
    image.length <= OCR_LIMITS.imageBytes &&
    Number.isInteger(width) &&
    Number.isInteger(height) &&
    width >= 1 &&
    height >= 1 &&
    width <= OCR_LIMITS.dimension &&
    height <= OCR_LIMITS.dimension &&
    width * height <= OCR_LIMITS.pixels
  );
}

export async function recognizePicture(picture: PreparedPicture, sourceId: string, options: OcrStepOptions = {}): Promise<OcrPageResult> {
  checkSource(sourceId, picture?.pageNumber);
  if (!validPicture(picture)) throw new DocumentError(PDF_TEXTS.invalidPicture);
  const limit = startTimeLimit(options.timeLimitMs, OCR_LIMITS.recognitionTimeoutMs, options.signal);
  let failed = false;
  let spawned: Worker[] = [];
  let creating: Promise<EngineWorker> | null = null;
  try {
    const folder = new URL(OCR_FOLDER, globalThis.location.href).href;
    const engine = await limit.race(loadEngine());
    const watched = createWorkerWatched(engine, {
      workerPath: `${folder}worker.min.js`,
      corePath: `${folder}core/`,
      langPath: `${folder}lang`,
      workerBlobURL: false,
      cacheMethod: "none",
      gzip: true,
      legacyCore: false,
      legacyLang: false,
      logger: (report: { status?: unknown; progress?: unknown }) => {
        const progress = typeof report.progress === "number" && Number.isFinite(report.progress) ? report.progress : 0;
        options.progress?.({
          phase: report.status === "recognizing text" ? "recognizing" : "loading",
          progress: Math.min(1, Math.max(0, progress)),
        });
      },
      errorHandler: () => {
        failed = true;
      },
    });
    spawned = watched.spawned;
    creating = watched.creating;
    const worker = await limit.race(creating);
    await limit.race(worker.setParameters({ user_defined_dpi: "144", tessedit_pageseg_mode: "3" }));
    const copy = new Blob([picture.image.slice()], { type: "image/png" });
    const output = { text: true, blocks: false, hocr: false, tsv: false, box: false, unlv: false, osd: false, pdf: false };
    const result = await limit.race(worker.recognize(copy, {}, output));
    if (failed) throw new DocumentError(PDF_TEXTS.recognitionFailed);
    return ocrPageResult(sourceId, picture.pageNumber, result.data.text, result.data.confidence);
  } catch (error) {
    if (limit.signal.aborted) throw limit.signal.reason;
    if (error instanceof DocumentError) throw error;
    throw new DocumentError(PDF_TEXTS.recognitionFailed);
  } finally {
    limit.end();
    for (const worker of spawned) worker.terminate();
    creating?.then((worker) => worker.terminate(), () => undefined);
  }
}

export async function recognizePdfPages(
  bytes: Uint8Array,
  pageNumbers: readonly number[],
  sourceId: string,
  progress?: (done: number, total: number) => void,
  signal?: AbortSignal,
): Promise<OcrPageResult[]> {
  const pages = pageNumbers.slice(0, OCR_MAX_PAGES_PER_CALL);
  const results: OcrPageResult[] = [];
  for (const [index, pageNumber] of pages.entries()) {
    progress?.(index, pages.length);
    const picture = await renderPdfPage(bytes, pageNumber, { signal });
    results.push(await recognizePicture(picture, sourceId, { signal }));
  }
  progress?.(pages.length, pages.length);
  return results;
}

export async function recognizeImage(bytes: Uint8Array, sourceId: string, signal?: AbortSignal): Promise<OcrPageResult> {
  signal?.throwIfAborted();
  const size = bytes instanceof Uint8Array ? pictureDimensions(bytes) : null;
  if (!size || size.width < 1 || size.height < 1 || size.width * size.height > OCR_MAX_DECODED_PIXELS) {
    throw new DocumentError(PDF_TEXTS.imageNotPrepared);
  }
  let bitmap: ImageBitmap | null = null;
  const canvas = document.createElement("canvas");
  let prepared: PreparedPicture;
  try {
    try {
      bitmap = await createImageBitmap(new Blob([bytes.slice()]));
    } catch {
      throw new DocumentError(PDF_TEXTS.imageNotPrepared);
    }
    const { width, height } = bitmap;
    const scale = Math.min(1, OCR_LIMITS.dimension / width, OCR_LIMITS.dimension / height, Math.sqrt(OCR_LIMITS.pixels / (width * height)));
    canvas.width = Math.max(1, Math.floor(width * scale));
    canvas.height = Math.max(1, Math.floor(height * scale));
    const context = canvas.getContext("2d", { alpha: false });
    if (!context) throw new DocumentError(PDF_TEXTS.recognitionUnavailable);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const image = await canvasToPng(canvas);
    if (!image) throw new DocumentError(PDF_TEXTS.imageNotPrepared);
    prepared = { image, width: canvas.width, height: canvas.height, pageNumber: 1 };
  } finally {
    bitmap?.close();
    canvas.width = 0;
    canvas.height = 0;
  }
  return recognizePicture(prepared, sourceId, { signal });
}
