// Copies what pdf.js and the text recognition engine load at run time into the built pages, so that nothing is
// ever fetched from a CDN: pdf.js's worker, character maps, standard fonts and image decoders under "/pdfjs/",
// the recognition engine's script, worker, LSTM-only WebAssembly builds and the German and English models under
// "/ocr/", the Inter font files that the result preview shows and the producers embed under "/fonts/", and the
// licence notices of all of them under "/licenses/".
//
// The language models come from Debian's tesseract-ocr-deu and tesseract-ocr-eng packages (the fast model set)
// and are gzip-compressed here, as the engine expects them.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { gzipSync } from "node:zlib";

import type { Plugin } from "vite";

const require = createRequire(import.meta.url);

function packageDir(name: string): string {
  return dirname(require.resolve(`${name}/package.json`));
}

// Where Debian's tesseract packages put their models (the folder carries the engine's major version).
const TESSDATA_DIRS = ["/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"];
export const OCR_LANGUAGES = ["deu", "eng"] as const;

// The three builds the engine chooses from for LSTM-only recognition (plain, SIMD, relaxed SIMD).
export const OCR_CORE_FILES = [
  "tesseract-core-lstm.wasm.js",
  "tesseract-core-simd-lstm.wasm.js",
  "tesseract-core-relaxedsimd-lstm.wasm.js",
] as const;

export interface OfflineAsset {
  fileName: string;
  source: () => Uint8Array;
}

function fileAsset(fileName: string, path: string): OfflineAsset {
  if (!existsSync(path)) throw new Error(`offline asset missing: ${path}`);
  return { fileName, source: () => readFileSync(path) };
}

function folderAssets(prefix: string, folder: string, keep: (name: string) => boolean = () => true): OfflineAsset[] {
  return readdirSync(folder)
    .filter((name) => keep(name) && statSync(join(folder, name)).isFile())
    .sort()
    .map((name) => fileAsset(`${prefix}/${name}`, join(folder, name)));
}

function tessdataFile(language: string): string {
  for (const dir of TESSDATA_DIRS) {
    const path = join(dir, `${language}.traineddata`);
    if (existsSync(path)) return path;
  }
  throw new Error(
    `The ${language} text recognition model is missing (looked in ${TESSDATA_DIRS.join(", ")}). ` +
      `Install the Debian package tesseract-ocr-${language} (scripts/lib/setup.sh does).`,
  );
}

function debianCopyright(language: string): string {
  return `/usr/share/doc/tesseract-ocr-${language}/copyright`;
}

// The Inter weights in use: Regular, Medium, SemiBold and Bold, under the names the pages ask for.
export const INTER_FONTS = [
  ["400Regular", "Inter-Regular.ttf"],
  ["500Medium", "Inter-Medium.ttf"],
  ["600SemiBold", "Inter-SemiBold.ttf"],
  ["700Bold", "Inter-Bold.ttf"],
] as const;

export function offlineAssets(): OfflineAsset[] {
  const pdfjs = packageDir("pdfjs-dist");
  const inter = packageDir("@expo-google-fonts/inter");
  const tesseract = packageDir("tesseract.js");
  const core = packageDir("tesseract.js-core");
  const assets: OfflineAsset[] = [
    fileAsset("pdfjs/pdf.worker.min.mjs", join(pdfjs, "build", "pdf.worker.min.mjs")),
    ...folderAssets("pdfjs/cmaps", join(pdfjs, "cmaps")),
    ...folderAssets("pdfjs/standard_fonts", join(pdfjs, "standard_fonts")),
    // The scripting sandbox (quickjs) is never enabled, so its build is left out.
    ...folderAssets("pdfjs/wasm", join(pdfjs, "wasm"), (name) => !name.startsWith("quickjs")),
    fileAsset("ocr/tesseract.min.js", join(tesseract, "dist", "tesseract.min.js")),
    fileAsset("ocr/worker.min.js", join(tesseract, "dist", "worker.min.js")),
    ...OCR_CORE_FILES.map((name) => fileAsset(`ocr/core/${name}`, join(core, name))),
    ...OCR_LANGUAGES.map((language) => {
      const path = tessdataFile(language);
      return { fileName: `ocr/lang/${language}.traineddata.gz`, source: () => gzipSync(readFileSync(path), { level: 9 }) };
    }),
    ...INTER_FONTS.map(([weight, name]) => fileAsset(`fonts/${name}`, join(inter, weight, `Inter_${weight}.ttf`))),
    fileAsset("licenses/pdfjs-dist.txt", join(pdfjs, "LICENSE")),
    fileAsset("licenses/tesseract.js.txt", join(tesseract, "LICENSE.md")),
    fileAsset("licenses/tesseract.js-bundled.txt", join(tesseract, "dist", "tesseract.min.js.LICENSE.txt")),
    fileAsset("licenses/tesseract.js-core.txt", join(core, "LICENSE")),
    ...OCR_LANGUAGES.map((language) => fileAsset(`licenses/tessdata-${language}.txt`, debianCopyright(language))),
    // The fonts' SIL Open Font License notice.
    fileAsset("licenses/inter.txt", join(inter, "LICENSE_FONT")),
  ];
  return assets;
}

// Emits the assets into the production build. The development server does not serve them.
export function offlineAssetsPlugin(): Plugin {
  return {
    name: "tavik-offline-assets",
    apply: "build",
    generateBundle() {
      for (const asset of offlineAssets()) {
        this.emitFile({ type: "asset", fileName: asset.fileName, source: asset.source() });
      }
    },
  };
}
