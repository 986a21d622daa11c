// The PDF export of a document: fonts loaded from the shipped assets, up to three layout attempts with
// tighter vertical spacing to save a nearly empty last page, then the kept attempt finalised and saved.
import { PDFDocument } from "pdf-lib";

import { INTER_FONT_FILES } from "../design";
import { DocumentError } from "../documents/language";
import { documentLocale } from "../documents/locale";
import type { TavikDocument } from "../documents/model";
import { embedUnicodeTrueType } from "./fonts";
import { layoutPdf, type PdfLayoutResult } from "./layout";
import type { PdfFonts } from "./shaper";
import { PDF_TEXTS } from "./texts";

export interface InterFiles {
  regular: Uint8Array;
  medium: Uint8Array;
  semibold: Uint8Array;
}

export interface PdfExportOptions {
  /** Where the font files come from; the shipped web assets by default. */
  loadFonts?: () => Promise<InterFiles>;
  /** The moment the export started (creation and modification date). */
  now?: Date;
}

const SQUEEZE_FACTORS = [0.8, 0.62];

async function fetchAsset(path: string): Promise<Uint8Array> {
  const base = globalThis.location?.href ?? "http://localhost/";
  const response = await fetch(new URL(`/${path}`, base));
  if (!response.ok) throw new Error(`font ${path}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

let shippedFonts: Promise<InterFiles> | undefined;

/** The Inter files shipped with the web user interface, fetched once per worker. */
export function loadShippedFonts(): Promise<InterFiles> {
  shippedFonts ??= Promise.all([
    fetchAsset(INTER_FONT_FILES.regular),
    fetchAsset(INTER_FONT_FILES.medium),
    fetchAsset(INTER_FONT_FILES.semibold),
  ]).then(([regular, medium, semibold]) => ({ regular, medium, semibold }));
  shippedFonts.catch(() => (shippedFonts = undefined));
  return shippedFonts;
}

/**
 * Lays out with squeeze 1, then with 0.8 and 0.62 while the last page is at most 20 % full and squeezing the
 * gaps could absorb it; the first tighter attempt with fewer pages is kept.
 */
export async function squeezedLayout<T extends { result: PdfLayoutResult }>(attempt: (squeeze: number) => Promise<T>): Promise<T> {
  const first = await attempt(1);
  const { result } = first;
  for (const factor of SQUEEZE_FACTORS) {
    if (result.pages < 2 || result.lastFill > 0.2) break;
    if (result.gaps * (1 - factor) < result.lastHeight) continue;
    const tighter = await attempt(factor);
    if (tighter.result.pages < result.pages) return tighter;
  }
  return first;
}

interface Attempt {
  pdf: PDFDocument;
  fonts: PdfFonts;
  result: PdfLayoutResult;
}

export async function producePdf(document: TavikDocument, options: PdfExportOptions = {}): Promise<{ bytes: Uint8Array; warnings?: string[] }> {
  const language = documentLocale(document);
  const started = options.now ?? new Date();
  let files: InterFiles;
  try {
    files = await (options.loadFonts ?? loadShippedFonts)();
  } catch {
    throw new DocumentError(PDF_TEXTS.fontLoad, language);
  }

  const attempt = async (squeeze: number): Promise<Attempt> => {
    const pdf = await PDFDocument.create({ updateMetadata: false });
    const regular = await embedUnicodeTrueType(pdf, files.regular, language);
    const medium = await embedUnicodeTrueType(pdf, files.medium, language);
    const semibold = await embedUnicodeTrueType(pdf, files.semibold, language);
    const fonts: PdfFonts = { regular, medium, semibold, tabular: regular.tabular && medium.tabular && semibold.tabular };
    pdf.setTitle(document.title, { showInWindowTitleBar: true });
    pdf.setAuthor("Tavik");
    pdf.setCreator("Tavik");
    pdf.setProducer("Tavik");
    pdf.setLanguage(language === "de" ? "de-DE" : "en-US");
    pdf.setCreationDate(started);
    pdf.setModificationDate(started);
    return { pdf, fonts, result: layoutPdf(pdf, fonts, document, squeeze) };
  };

  const kept = await squeezedLayout(attempt);

  await kept.fonts.regular.finalize();
  await kept.fonts.medium.finalize();
  await kept.fonts.semibold.finalize();
  const bytes = await kept.pdf.save();
  return kept.result.warnings.length > 0 ? { bytes, warnings: kept.result.warnings } : { bytes };
}
