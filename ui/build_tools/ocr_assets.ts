// The text recognition's files under "/ocr/": the engine's loader and worker, its three LSTM-only cores, the German
// and English models, the licence and notice texts of the engine and of every library compiled into its core
// (under "/ocr/notices/<project>/", each under the project's own file name and byte for byte as the project
// ships it), and "/ocr/provenance.json", which records where each of these files comes from.
//
// The notices of tesseract.js and its core come from the installed npm packages. The other projects' texts are
// kept in build_tools/ocr_notices/, taken unchanged from Debian's source packages of those projects (the upstream
// release archives) or, for openlibm, which Debian does not carry, from the project's repository.

import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const require = createRequire(import.meta.url);

export interface OcrAsset {
  fileName: string;
  source: () => Uint8Array;
}

type EnginePackage = "tesseract.js" | "tesseract.js-core";

const NOTICES_DIR = fileURLToPath(new URL("./ocr_notices", import.meta.url));
const NPM_REGISTRY = "https://registry.npmjs.org/";
const DEBIAN_POOL = "https://deb.debian.org/debian/pool/main/";

// Where Debian's tesseract packages put their models (the folder carries the engine's major version).
const TESSDATA_DIRS = ["/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"];
export const OCR_LANGUAGES = ["deu", "eng"] as const;
// The release of Tesseract's fast models that Debian's tesseract-ocr-deu and tesseract-ocr-eng package.
const MODEL_RELEASE = "4.1.0";

// The three builds the engine chooses from for LSTM-only recognition (plain, SIMD, relaxed SIMD).
export const OCR_CORE_FILES = [
  "tesseract-core-lstm.wasm.js",
  "tesseract-core-simd-lstm.wasm.js",
  "tesseract-core-relaxedsimd-lstm.wasm.js",
] as const;

function packageDir(name: EnginePackage): string {
  return dirname(require.resolve(`${name}/package.json`));
}

function packageVersion(name: EnginePackage): string {
  return (JSON.parse(readFileSync(join(packageDir(name), "package.json"), "utf8")) as { version: string }).version;
}

function readExisting(path: string): Uint8Array {
  if (!existsSync(path)) throw new Error(`text recognition file missing: ${path}`);
  return readFileSync(path);
}

function sha256(bytes: Uint8Array): string {
  return createHash("sha256").update(bytes).digest("hex");
}

function once<T>(make: () => T): () => T {
  let made: { value: T } | undefined;
  return () => (made ??= { value: make() }).value;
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

// The scripts the engine loads, by package and path inside it.
const RUNTIME_FILES: { package: EnginePackage; source: string; destination: string }[] = [
  { package: "tesseract.js", source: "dist/tesseract.min.js", destination: "ocr/tesseract.min.js" },
  { package: "tesseract.js", source: "dist/worker.min.js", destination: "ocr/worker.min.js" },
  ...OCR_CORE_FILES.map((name) => ({ package: "tesseract.js-core" as const, source: name, destination: `ocr/core/${name}` })),
];

interface Notice {
  name: string;  // the project
  file: string;  // under ocr/notices/
  origin: string;
  source: string;  // where the text was taken from
  path: () => string;  // the local copy the build reads
  package?: string;
  sourceFile?: string;
  gitCommit?: string;
}

function npmNotice(name: EnginePackage, sourceFile: string, fileName: string): Notice {
  const version = packageVersion(name);
  return {
    name,
    file: `${name}/${fileName}`,
    origin: "npm package",
    source: `${NPM_REGISTRY}${name}/-/${name}-${version}.tgz`,
    path: () => join(packageDir(name), sourceFile),
    package: `${name}@${version}`,
    sourceFile: `package/${sourceFile}`,
  };
}

// A text kept in ocr_notices/<folder>/<fileName>, taken from a Debian source package's upstream archive.
function debianNotice(name: string, fileName: string, debianPackage: string, archive: string, sourceFile: string): Notice {
  return {
    name,
    file: `${name}/${fileName}`,
    origin: "Debian source package (upstream release archive)",
    source: `${DEBIAN_POOL}${archive}`,
    path: () => join(NOTICES_DIR, name, fileName),
    package: debianPackage,
    sourceFile,
  };
}

const OPENLIBM_COMMIT = "1367cb053b31500ec23203c54cb1dde7d30dc016";

export function ocrNotices(): Notice[] {
  const tesseractLicense = debianNotice(
    "tesseract", "LICENSE", "tesseract 5.3.0-2", "t/tesseract/tesseract_5.3.0.orig.tar.gz", "tesseract-5.3.0/LICENSE",
  );
  return [
    npmNotice("tesseract.js", "LICENSE.md", "LICENSE.md"),
    npmNotice("tesseract.js", "dist/tesseract.min.js.LICENSE.txt", "tesseract.min.js.LICENSE.txt"),
    npmNotice("tesseract.js", "dist/worker.min.js.LICENSE.txt", "worker.min.js.LICENSE.txt"),
    npmNotice("tesseract.js-core", "LICENSE", "LICENSE"),
    // The models are licensed under the Apache License 2.0 with the same LICENSE text as the engine.
    {
      ...tesseractLicense,
      name: "tessdata_fast",
      file: "tessdata_fast/LICENSE",
      origin: "Tesseract's LICENSE (the Apache License 2.0 text that tessdata_fast also carries)",
    },
    tesseractLicense,
    debianNotice("tesseract", "AUTHORS", "tesseract 5.3.0-2", "t/tesseract/tesseract_5.3.0.orig.tar.gz", "tesseract-5.3.0/AUTHORS"),
    debianNotice(
      "leptonica", "leptonica-license.txt", "leptonlib 1.82.0-3", "l/leptonlib/leptonlib_1.82.0.orig.tar.gz",
      "leptonica-1.82.0/leptonica-license.txt",
    ),
    debianNotice(
      "libjpeg", "LICENSE.md", "libjpeg-turbo 1:2.1.5-2", "libj/libjpeg-turbo/libjpeg-turbo_2.1.5.orig.tar.gz",
      "libjpeg-turbo-2.1.5/LICENSE.md",
    ),
    debianNotice("giflib", "COPYING", "giflib 5.2.1-2.5+deb12u1", "g/giflib/giflib_5.2.1.orig.tar.gz", "giflib-5.2.1/COPYING"),
    debianNotice(
      "libpng", "LICENSE", "libpng1.6 1.6.39-2+deb12u5", "libp/libpng1.6/libpng1.6_1.6.39.orig.tar.gz", "libpng-1.6.39/LICENSE",
    ),
    debianNotice("libtiff", "LICENSE.md", "tiff 4.5.0-6+deb12u4", "t/tiff/tiff_4.5.0.orig.tar.bz2", "libtiff-v4.5.0/LICENSE.md"),
    debianNotice(
      "libwebp", "COPYING", "libwebp 1.2.4-0.2+deb12u1", "libw/libwebp/libwebp_1.2.4.orig.tar.gz", "libwebp-1.2.4/COPYING",
    ),
    debianNotice(
      "libwebp", "PATENTS", "libwebp 1.2.4-0.2+deb12u1", "libw/libwebp/libwebp_1.2.4.orig.tar.gz", "libwebp-1.2.4/PATENTS",
    ),
    {
      name: "openlibm",
      file: "openlibm/LICENSE.md",
      origin: "source repository",
      source: `https://github.com/JuliaMath/openlibm/blob/${OPENLIBM_COMMIT}/LICENSE.md`,
      path: () => join(NOTICES_DIR, "openlibm", "LICENSE.md"),
      sourceFile: "LICENSE.md",
      gitCommit: OPENLIBM_COMMIT,
    },
    debianNotice("zlib", "LICENSE", "zlib 1:1.2.13.dfsg-1", "z/zlib/zlib_1.2.13.dfsg.orig.tar.bz2", "zlib-1.2.13.dfsg/LICENSE"),
  ];
}

function packageLockEntry(name: EnginePackage): { version: string; integrity: string; license: string } {
  const lock = JSON.parse(readFileSync(fileURLToPath(new URL("../package-lock.json", import.meta.url)), "utf8")) as {
    packages: Record<string, { version: string; integrity: string; license: string }>;
  };
  const entry = lock.packages[`node_modules/${name}`];
  if (!entry) throw new Error(`${name} is not in package-lock.json`);
  return entry;
}

function enginePackage(name: EnginePackage) {
  const lock = packageLockEntry(name);
  const manifest = JSON.parse(readFileSync(join(packageDir(name), "package.json"), "utf8")) as {
    version: string;
    license: string;
    gitHead?: string;
  };
  return {
    name,
    version: manifest.version,
    registry: NPM_REGISTRY,
    archive: `${NPM_REGISTRY}${name}/-/${name}-${manifest.version}.tgz`,
    integrity: lock.integrity,
    gitCommit: manifest.gitHead ?? null,
    declaredLicense: manifest.license,
  };
}

// Every file under ocr/: the provenance record last, built from the bytes of all the others.
export function ocrAssets(): OcrAsset[] {
  const runtime = RUNTIME_FILES.map((file) => ({
    ...file,
    bytes: once(() => readExisting(join(packageDir(file.package), file.source))),
  }));
  const models = OCR_LANGUAGES.map((language) => {
    const path = once(() => tessdataFile(language));
    const sourceBytes = once(() => readExisting(path()));
    return {
      language,
      path,
      sourceBytes,
      file: `ocr/lang/${language}.traineddata.gz`,
      // Node writes a gzip header with modification time 0, so equal models give equal files.
      bytes: once(() => gzipSync(sourceBytes(), { level: 9 })),
    };
  });
  const notices = ocrNotices().map((notice) => ({
    ...notice,
    destination: `ocr/notices/${notice.file}`,
    bytes: once(() => readExisting(notice.path())),
  }));
  const files: OcrAsset[] = [
    ...runtime.map((file) => ({ fileName: file.destination, source: file.bytes })),
    ...models.map((model) => ({ fileName: model.file, source: model.bytes })),
    ...notices.map((notice) => ({ fileName: notice.destination, source: notice.bytes })),
  ];

  const provenance = () => {
    const record = {
      schemaVersion: 1,
      engine: "LSTM_ONLY",
      oem: 1,
      packages: [enginePackage("tesseract.js"), enginePackage("tesseract.js-core")],
      runtimeFiles: runtime.map((file) => ({
        package: file.package,
        source: `package/${file.source}`,
        destination: `/${file.destination}`,
        bytes: file.bytes().length,
        sha256: sha256(file.bytes()),
      })),
      models: models.map((model) => ({
        language: model.language,
        source: `https://github.com/tesseract-ocr/tessdata_fast/blob/${MODEL_RELEASE}/${model.language}.traineddata`,
        sourceBytes: model.sourceBytes().length,
        sourceSha256: sha256(model.sourceBytes()),
        gitCommit: null,
        sourceTag: MODEL_RELEASE,
        compression: "gzip, level 9, modification time 0",
        file: `/${model.file}`,
        bytes: model.bytes().length,
        sha256: sha256(model.bytes()),
      })),
      notices: notices.map((notice) => ({
        name: notice.name,
        origin: notice.origin,
        source: notice.source,
        file: `/${notice.destination}`,
        bytes: notice.bytes().length,
        sha256: sha256(notice.bytes()),
        ...(notice.package === undefined ? {} : { package: notice.package }),
        ...(notice.sourceFile === undefined ? {} : { sourceFile: notice.sourceFile }),
        ...(notice.gitCommit === undefined ? {} : { gitCommit: notice.gitCommit }),
      })),
      coreSource: {
        repository: "https://github.com/naptha/tesseract.js-core",
        commit: enginePackage("tesseract.js-core").gitCommit,
        submodules: [{ name: "tesseract", path: "tesseract", url: "https://github.com/tesseract-ocr/tesseract" }],
      },
      notes: [
        "Only the LSTM engine is shipped: the three cores are tesseract.js-core's LSTM-only builds and the legacy engine is left out.",
        `The models are Tesseract's fast models of release ${MODEL_RELEASE} as Debian packages them (tesseract-ocr-deu, tesseract-ocr-eng), unchanged and gzip-compressed at level 9 with modification time 0.`,
        "The notices of the libraries compiled into the core are the projects' own files, taken unchanged from Debian's source packages of those projects or, for openlibm, from its repository, and their releases may be older than the ones the core was built from.",
        "The tessdata_fast licence is the Apache License 2.0 text, byte-identical to Tesseract's LICENSE.",
      ],
      runtimeInventory: files
        .map((file) => ({ file: `/${file.fileName}`, bytes: file.source().length, sha256: sha256(file.source()) }))
        .sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0)),
    };
    return new TextEncoder().encode(`${JSON.stringify(record, null, 2)}\n`);
  };
  return [...files, { fileName: "ocr/provenance.json", source: once(provenance) }];
}

export interface ProvenanceRecord {
  notices: { file: string; bytes: number; sha256: string }[];
  runtimeInventory: { file: string; bytes: number; sha256: string }[];
}

// Compares a built folder's ocr/ against its provenance record: every notice and every inventoried file must be
// present with the recorded size and hash, and nothing under ocr/notices/ or ocr/ may be missing from the record.
// Gives the mismatches, empty when the record and the files agree.
export function checkOcrProvenance(readFile: (file: string) => Uint8Array | undefined, ocrFiles: string[]): string[] {
  const problems: string[] = [];
  const recordBytes = readFile("/ocr/provenance.json");
  if (!recordBytes) return ["/ocr/provenance.json is missing"];
  const record = JSON.parse(new TextDecoder().decode(recordBytes)) as ProvenanceRecord;
  const compare = (what: string, listed: { file: string; bytes: number; sha256: string }[], present: string[]) => {
    for (const entry of listed) {
      const bytes = readFile(entry.file);
      if (!bytes) problems.push(`${what}: ${entry.file} is listed but missing`);
      else if (bytes.length !== entry.bytes || sha256(bytes) !== entry.sha256)
        problems.push(`${what}: ${entry.file} does not match its recorded size and SHA-256`);
    }
    const listedFiles = new Set(listed.map((entry) => entry.file));
    for (const file of present) if (!listedFiles.has(file)) problems.push(`${what}: ${file} is not listed`);
  };
  compare("notices", record.notices, ocrFiles.filter((file) => file.startsWith("/ocr/notices/")));
  compare("runtimeInventory", record.runtimeInventory, ocrFiles.filter((file) => file !== "/ocr/provenance.json"));
  return problems;
}
