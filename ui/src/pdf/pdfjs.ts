// Loads pdf.js on first use and opens documents with the options every use shares: all its data (worker, character
// maps, standard fonts, image decoders) comes from the bundled assets, nothing from the network.

import type { DocumentInitParameters, PDFDocumentLoadingTask } from "pdfjs-dist/types/src/display/api";

type PdfJs = typeof import("pdfjs-dist");

export const PDFJS_ASSETS = "/pdfjs/";

let loading: Promise<PdfJs> | null = null;

export function loadPdfJs(): Promise<PdfJs> {
  if (!loading) {
    loading = import("pdfjs-dist").then(
      (pdfjs) => {
        pdfjs.GlobalWorkerOptions.workerSrc = `${PDFJS_ASSETS}pdf.worker.min.mjs`;
        return pdfjs;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

export const MAX_PDF_IMAGE_PIXELS = 16_000_000;

// Opens a copy of the bytes: pdf.js takes over (detaches) the buffer it is given, and the caller's bytes are
// often the source's stored PDF.
export async function openPdf(bytes: Uint8Array, extra: Partial<DocumentInitParameters> = {}): Promise<PDFDocumentLoadingTask> {
  const pdfjs = await loadPdfJs();
  return pdfjs.getDocument({
    data: bytes.slice(),
    cMapUrl: `${PDFJS_ASSETS}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${PDFJS_ASSETS}standard_fonts/`,
    wasmUrl: `${PDFJS_ASSETS}wasm/`,
    useWasm: false,
    enableXfa: false,
    stopAtErrors: true,
    maxImageSize: MAX_PDF_IMAGE_PIXELS,
    verbosity: pdfjs.VerbosityLevel.ERRORS,
    ...extra,
  });
}

export function isPasswordError(error: unknown): boolean {
  return error instanceof Error && error.name === "PasswordException";
}
