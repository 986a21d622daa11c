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

  // The texts kept in the repository, as the projects' release archives hold them: an editor's whitespace or
  // line-ending change would make them differ from the project's text.
  it.each([
    ["giflib/COPYING", "0c9b7990ecdca88b676db232c226548ac408b279f550d424d996f0d83591dd8e"],
    ["leptonica/leptonica-license.txt", "87829abb5bbb00b55a107365da89e9a33f86c4250169e5a1e5588505be7d5806"],
    ["libjpeg/LICENSE.md", "60c756742db3ad1913304e8b13f0e86e22e51adb50cc0b3333c163f7e45ceec1"],
    ["libpng/LICENSE", "dfe5a536b0e5a531f844fb9c101a3089aca60772a503893b8e15f9457e369960"],
    ["libtiff/LICENSE.md", "0780558a8bfba0af1160ec1ff11ade4f41c0d7deafd6ecfc796b492a788e380d"],
    ["libwebp/COPYING", "5aec868f669e384a22372a4e8a1a6cd7d44c64cd451f960ca69cc170d1e13acf"],
    ["libwebp/PATENTS", "cc3273e0694ea5896145e0677699b53471b03ea43021ddc50e7923fbb9f5023c"],
    ["openlibm/LICENSE.md", "bea7f1ae6bdd177eb323313b2d54f62a32b24d91b725c83fd77ca60396854145"],
    ["tessdata_fast/LICENSE", "cfc7749b96f63bd31c3c42b5c471bf756814053e847c10f3eb003417bc523d30"],
    ["tesseract/AUTHORS", "720862b7253993b348fe15f37ed6e0d4feb0fc8df8324284d75975d54dd29923"],
    ["tesseract/LICENSE", "cfc7749b96f63bd31c3c42b5c471bf756814053e847c10f3eb003417bc523d30"],
    ["zlib/LICENSE", "845efc77857d485d91fb3e0b884aaa929368c717ae8186b66fe1ed2495753243"],
  ])("ships %s byte for byte as the project does", (file, digest) => {
    expect(sha256(files.get(`/ocr/notices/${file}`)!)).toBe(digest);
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
