// Copies what pdf.js and the text recognition engine load at run time into the built pages, so that nothing is
// ever fetched from a CDN: pdf.js's worker, character maps, standard fonts and image decoders under "/pdfjs/",
// the recognition engine's script, worker, LSTM-only WebAssembly builds and the German and English models under
// "/ocr/", the Inter font files that the result preview shows and the producers embed under "/fonts/", and the
// licence notices of all of them under "/licenses/". The recognition engine's own notices and those of the
// libraries compiled into its core go to "/ocr/notices/", with "/ocr/provenance.json" recording where every
// file under "/ocr/" comes from.
//
// The language models come from Debian's tesseract-ocr-deu and tesseract-ocr-eng packages (the fast model set)
// and are gzip-compressed here, as the engine expects them.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";

import type { Plugin } from "vite";

import { checkOcrProvenance, OCR_LANGUAGES, ocrAssets } from "./ocr_assets";

const require = createRequire(import.meta.url);

function packageDir(name: string): string {
  return dirname(require.resolve(`${name}/package.json`));
}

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
    ...ocrAssets(),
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

function filesUnder(folder: string, prefix: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? filesUnder(join(folder, entry.name), `${prefix}/${entry.name}`)
      : [`${prefix}/${entry.name}`],
  );
}

// Emits the assets into the production build, then checks the written ocr/ folder against its provenance record.
// The development server does not serve them.
export function offlineAssetsPlugin(): Plugin {
  let outDir = "";
  return {
    name: "tavik-offline-assets",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    generateBundle() {
      for (const asset of offlineAssets()) {
        this.emitFile({ type: "asset", fileName: asset.fileName, source: asset.source() });
      }
    },
    closeBundle() {
      const read = (file: string) => {
        const path = join(outDir, file);
        return existsSync(path) ? readFileSync(path) : undefined;
      };
      const problems = checkOcrProvenance(read, filesUnder(join(outDir, "ocr"), "/ocr"));
      if (problems.length > 0) throw new Error(`The built ocr/ folder disagrees with its provenance record:\n${problems.join("\n")}`);
    },
  };
}
