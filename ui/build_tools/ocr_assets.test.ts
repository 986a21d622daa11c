import { createHash } from "node:crypto";

import { describe, expect, it } from "vitest";

import { checkOcrProvenance, ocrAssets } from "./ocr_assets";

const NOTICE_FILES = [
  "/ocr/notices/giflib/COPYING",
  "/ocr/notices/leptonica/leptonica-license.txt",
  "/ocr/notices/libjpeg/LICENSE.md",
  "/ocr/notices/libpng/LICENSE",
  "/ocr/notices/libtiff/LICENSE.md",
  "/ocr/notices/libwebp/COPYING",
  "/ocr/notices/libwebp/PATENTS",
  "/ocr/notices/openlibm/LICENSE.md",
  "/ocr/notices/tessdata_fast/LICENSE",
  "/ocr/notices/tesseract.js-core/LICENSE",
  "/ocr/notices/tesseract.js/LICENSE.md",
  "/ocr/notices/tesseract.js/tesseract.min.js.LICENSE.txt",
  "/ocr/notices/tesseract.js/worker.min.js.LICENSE.txt",
  "/ocr/notices/tesseract/AUTHORS",
  "/ocr/notices/tesseract/LICENSE",
  "/ocr/notices/zlib/LICENSE",
];

function sha256(bytes: Uint8Array): string {
  return createHash("sha256").update(bytes).digest("hex");
}

// The ocr/ folder as the build writes it, by "/ocr/..." path.
function builtOcrFolder(): Map<string, Uint8Array> {
  return new Map(ocrAssets().map((asset) => [`/${asset.fileName}`, asset.source()]));
}

function provenanceOf(files: Map<string, Uint8Array>) {
  return JSON.parse(new TextDecoder().decode(files.get("/ocr/provenance.json"))) as {
    schemaVersion: number;
    engine: string;
    oem: number;
    packages: { name: string; version: string; integrity: string }[];
    runtimeFiles: { destination: string; bytes: number; sha256: string }[];
    models: { language: string; file: string; sourceBytes: number; bytes: number; sha256: string }[];
    notices: { file: string; bytes: number; sha256: string }[];
    runtimeInventory: { file: string }[];
    notes: string[];
  };
}

describe("text recognition files and their provenance record", () => {
  const files = builtOcrFolder();
  const record = provenanceOf(files);

  it("ships the sixteen notices, each listed with its size and SHA-256, and the record lists every file", () => {
    const notices = [...files.keys()].filter((file) => file.startsWith("/ocr/notices/")).sort();
    expect(notices).toEqual(NOTICE_FILES);
    expect(record.notices.map((notice) => notice.file).sort()).toEqual(NOTICE_FILES);
    for (const notice of record.notices) {
      const bytes = files.get(notice.file)!;
      expect({ file: notice.file, bytes: bytes.length, sha256: sha256(bytes) }).toEqual({
        file: notice.file,
        bytes: notice.bytes,
        sha256: notice.sha256,
      });
    }
    expect(record.runtimeInventory.map((entry) => entry.file)).toEqual(
      [...files.keys()].filter((file) => file !== "/ocr/provenance.json").sort(),
    );
    expect(checkOcrProvenance((file) => files.get(file), [...files.keys()])).toEqual([]);
  });

  it("gives the engine's licence and the models' licence as the same bytes", () => {
    const engine = files.get("/ocr/notices/tesseract/LICENSE")!;
    expect(Buffer.from(files.get("/ocr/notices/tessdata_fast/LICENSE")!).equals(Buffer.from(engine))).toBe(true);
    expect(new TextDecoder().decode(engine)).toContain("Apache License\n                           Version 2.0, January 2004");
  });

  it("records the engine, its two packages, the five scripts and the two models as built", () => {
    expect([record.schemaVersion, record.engine, record.oem]).toEqual([1, "LSTM_ONLY", 1]);
    expect(record.packages.map((pkg) => pkg.name)).toEqual(["tesseract.js", "tesseract.js-core"]);
    for (const pkg of record.packages) expect(pkg.integrity).toMatch(/^sha512-/);
    expect(record.runtimeFiles).toHaveLength(5);
    for (const entry of [...record.runtimeFiles.map((file) => ({ ...file, file: file.destination })), ...record.models]) {
      const bytes = files.get(entry.file)!;
      expect([entry.file, bytes.length, sha256(bytes)]).toEqual([entry.file, entry.bytes, entry.sha256]);
    }
    expect(record.models.map((model) => [model.language, model.file, model.sourceBytes])).toEqual([
      ["deu", "/ocr/lang/deu.traineddata.gz", 1_525_436],
      ["eng", "/ocr/lang/eng.traineddata.gz", 4_113_088],
    ]);
    expect(record.notes).toHaveLength(4);
  });

  it.each([
    {
      fault: "a notice whose bytes changed",
      change: (folder: Map<string, Uint8Array>) => folder.set("/ocr/notices/zlib/LICENSE", new TextEncoder().encode("changed")),
      expected: "notices: /ocr/notices/zlib/LICENSE does not match its recorded size and SHA-256",
    },
    {
      fault: "a notice that is not listed",
      change: (folder: Map<string, Uint8Array>) => folder.set("/ocr/notices/extra/NOTICE", new Uint8Array([1])),
      expected: "notices: /ocr/notices/extra/NOTICE is not listed",
    },
    {
      fault: "a listed notice that is missing",
      change: (folder: Map<string, Uint8Array>) => folder.delete("/ocr/notices/libwebp/PATENTS"),
      expected: "notices: /ocr/notices/libwebp/PATENTS is listed but missing",
    },
    {
      fault: "a model that is not listed",
      change: (folder: Map<string, Uint8Array>) => folder.set("/ocr/lang/fra.traineddata.gz", new Uint8Array([1])),
      expected: "runtimeInventory: /ocr/lang/fra.traineddata.gz is not listed",
    },
  ])("the build check finds $fault", ({ change, expected }) => {
    const folder = new Map(files);
    change(folder);
    expect(checkOcrProvenance((file) => folder.get(file), [...folder.keys()])).toContain(expected);
  });
});
