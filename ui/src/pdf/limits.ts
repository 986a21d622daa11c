// Limits of local text recognition, the picture size of a rendered page, and the time limit that gives each
// rendering or recognition its own abort signal.

import { DocumentError, interfaceLanguage } from "../documents/language";
import { PDF_TEXTS } from "./texts";

export const OCR_LIMITS = Object.freeze({
  pdfBytes: 26_214_400,
  imageBytes: 20_971_520,
  pages: 500,
  pixels: 4_000_000,
  dimension: 2400,
  textCharacters: 50_000,
  previewTimeoutMs: 30_000,
  recognitionTimeoutMs: 60_000,
});

// Largest rendering scale of a page (2 = 144 dpi for a page measured in points).
const MAX_PAGE_SCALE = 2;
const MAX_PAGE_POINTS = 100_000;

export interface PictureSize {
  scale: number;
  width: number;
  height: number;
}

// The pixel size a page of w × h points is rendered at for recognition.
export function ocrPictureSize(w: number, h: number): PictureSize {
  const valid = (v: number) => Number.isFinite(v) && v > 0 && v <= MAX_PAGE_POINTS;
  if (!valid(w) || !valid(h)) throw new DocumentError(PDF_TEXTS.invalidPageSize);
  const scale = Math.min(
    MAX_PAGE_SCALE,
    OCR_LIMITS.dimension / w,
    OCR_LIMITS.dimension / h,
    Math.sqrt(OCR_LIMITS.pixels / (w * h)),
  );
  const width = Math.max(1, Math.floor(w * scale));
  const height = Math.max(1, Math.floor(h * scale));
  if (width * height > OCR_LIMITS.pixels) throw new DocumentError(PDF_TEXTS.pageOverImageLimit);
  return { scale, width, height };
}

// The error a canceled recognition ends with.
export function ocrAbortError(): DOMException {
  return new DOMException(PDF_TEXTS.aborted[interfaceLanguage()], "AbortError");
}

export interface TimeLimit {
  // Fires when the caller's signal fires (with its reason) or when the limit passes.
  readonly signal: AbortSignal;
  // Resolves or rejects with the step, or rejects with the signal's reason as soon as it fires.
  race<T>(step: Promise<T>): Promise<T>;
  // Clears the timer and stops following the caller's signal.
  end(): void;
}

export function startTimeLimit(limitMs: number | undefined, defaultMs: number, callerSignal?: AbortSignal): TimeLimit {
  const limit = limitMs ?? defaultMs;
  if (typeof limit !== "number" || !Number.isFinite(limit) || limit < 1 || limit > defaultMs) {
    throw new DocumentError(PDF_TEXTS.invalidTimeLimit);
  }
  const controller = new AbortController();
  const follow = () => controller.abort(callerSignal?.reason ?? ocrAbortError());
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (callerSignal?.aborted) {
    follow();
  } else {
    callerSignal?.addEventListener("abort", follow, { once: true });
    timer = setTimeout(() => controller.abort(new DocumentError(PDF_TEXTS.timeLimitReached)), limit);
  }
  const signal = controller.signal;
  return {
    signal,
    race<T>(step: Promise<T>): Promise<T> {
      if (signal.aborted) {
        step.catch(() => undefined);
        return Promise.reject(signal.reason);
      }
      return new Promise<T>((resolve, reject) => {
        const onAbort = () => reject(signal.reason);
        signal.addEventListener("abort", onAbort, { once: true });
        step.then(
          (value) => {
            signal.removeEventListener("abort", onAbort);
            resolve(value);
          },
          (error: unknown) => {
            signal.removeEventListener("abort", onAbort);
            reject(error);
          },
        );
      });
    },
    end() {
      if (timer !== undefined) clearTimeout(timer);
      callerSignal?.removeEventListener("abort", follow);
    },
  };
}

// Throws the signal's reason (or the abort error) when it has fired.
export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw signal.reason ?? ocrAbortError();
}
