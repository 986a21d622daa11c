// The Inter font files for tests in Node, read from the installed package.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";

const require = createRequire(import.meta.url);
const folder = dirname(require.resolve("@expo-google-fonts/inter/package.json"));

export function interFile(weight: "400Regular" | "500Medium" | "600SemiBold"): Uint8Array {
  return new Uint8Array(readFileSync(join(folder, weight, `Inter_${weight}.ttf`)));
}

/** The three embedded Inter fonts of a document, as the producer embeds them. */
export async function embedInter(document: import("pdf-lib").PDFDocument): Promise<import("../shaper").PdfFonts> {
  const { embedUnicodeTrueType } = await import("../fonts");
  const regular = await embedUnicodeTrueType(document, interFile("400Regular"), "en");
  const medium = await embedUnicodeTrueType(document, interFile("500Medium"), "en");
  const semibold = await embedUnicodeTrueType(document, interFile("600SemiBold"), "en");
  return { regular, medium, semibold, tabular: regular.tabular && medium.tabular && semibold.tabular };
}
