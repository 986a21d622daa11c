import { describe, expect, it } from "vitest";

import type { PictureCodec, PictureKind, PictureSize } from "../intake/pictures";
import { decodeBase64 } from "../shell/base64";
import { PICTURE_BASE64_LIMIT, PICTURES_TOTAL_LIMIT, pictureTargetSize, preparePictures, takesPictures, type PictureSource } from "./pictures";

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const JPEG = [0xff, 0xd8, 0xff, 0xe0];
const WEBP = [...Array.from("RIFF", (c) => c.charCodeAt(0)), 0, 0, 0, 0, ...Array.from("WEBP", (c) => c.charCodeAt(0))];

const source = (name: string, bytes?: number[]): PictureSource => ({ context: { name }, ...(bytes ? { snapshot: Uint8Array.from(bytes) } : {}) });

// A codec that "decodes" every picture as `size` and encodes at each quality to the byte count `sizes` gives.
function fakeCodec(size: PictureSize, sizes: (quality: number, name: number) => number | Error) {
  const calls: { kind: PictureKind; target: PictureSize; quality: number; first: number }[] = [];
  const codec: PictureCodec = {
    async reencode(bytes, kind, target, quality) {
      calls.push({ kind, target: target(size), quality, first: bytes[0]! });
      const length = sizes(quality, bytes.at(-1)!);
      if (length instanceof Error) throw length;
      return new Uint8Array(length).fill(7);
    },
  };
  return { codec, calls };
}

describe("preparePictures", () => {
  it("converts the first four sources with picture bytes and leaves out unknown types", async () => {
    const { codec, calls } = fakeCodec({ width: 3_000, height: 1_000 }, () => 300);
    const pictures = await preparePictures(
      [
        source("Text ohne Bild"),
        source("A", [...PNG, 1]),
        source("Kein Bild", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2]),
        source("B", [...JPEG, 3]),
        source("C", [...WEBP, 4]),
        source("E", [...PNG, 5]),
      ],
      codec,
    );
    expect(pictures.map((picture) => picture.name)).toEqual(["A", "B", "C"]);
    expect(calls.map((call) => call.kind)).toEqual(["image/png", "image/jpeg", "image/webp"]);
    expect(calls.every((call) => call.quality === 0.88 && call.target.width === 1_568 && call.target.height === 523)).toBe(true);
    expect(pictures[0]!.image.mime).toBe("image/jpeg");
    expect(decodeBase64(pictures[0]!.image.data)).toEqual(new Uint8Array(300).fill(7));
  });

  it("lowers the quality until the Base64 text fits, and leaves out a picture that never fits or fails", async () => {
    const fits = Math.floor(PICTURE_BASE64_LIMIT / 4) * 3;
    const { codec, calls } = fakeCodec({ width: 800, height: 600 }, (quality, name) => {
      if (name === 1) return quality === 0.6 ? fits : fits + 1;
      if (name === 2) return fits + 1;
      return new Error("decoding failed");
    });
    const pictures = await preparePictures([source("Passt spät", [...PNG, 1]), source("Zu groß", [...PNG, 2]), source("Kaputt", [...PNG, 3])], codec);
    expect(pictures.map((picture) => picture.name)).toEqual(["Passt spät"]);
    expect(pictures[0]!.image.data.length).toBe(PICTURE_BASE64_LIMIT - (PICTURE_BASE64_LIMIT % 4));
    expect(calls.map((call) => `${call.first === 0x89 ? "png" : "?"}:${call.quality}`)).toEqual([
      "png:0.88", "png:0.75", "png:0.6", "png:0.88", "png:0.75", "png:0.6", "png:0.88",
    ]);
  });

  it("leaves out a picture that would take all of them over the total the native side accepts", async () => {
    const { codec } = fakeCodec({ width: 800, height: 600 }, () => Math.floor(PICTURE_BASE64_LIMIT / 4) * 3);
    const pictures = await preparePictures([1, 2, 3, 4].map((name) => source(`P${name}`, [...PNG, name])), codec);
    expect(pictures.map((picture) => picture.name)).toEqual(["P1", "P2", "P3"]);
    expect(pictures.reduce((sum, picture) => sum + picture.image.data.length, 0)).toBeLessThanOrEqual(PICTURES_TOTAL_LIMIT);
  });

  it("sends nothing where the page cannot re-encode pictures", async () => {
    expect(await preparePictures([source("A", [...PNG, 1])], undefined)).toEqual([]);
  });
});

describe("picture size and providers", () => {
  it.each([
    [{ width: 3_136, height: 1_000 }, { width: 1_568, height: 500 }],
    [{ width: 1_000, height: 4_000 }, { width: 392, height: 1_568 }],
    [{ width: 100, height: 50 }, { width: 100, height: 50 }],
    [{ width: 10_000, height: 2 }, { width: 1_568, height: 1 }],
  ])("%j → %j", (size, target) => {
    expect(pictureTargetSize(size)).toEqual(target);
  });

  it("sends pictures to every provider but GLM", () => {
    expect([takesPictures({ provider: "openai" }), takesPictures({ provider: "ollama" }), takesPictures({ provider: "zai" })]).toEqual([true, true, false]);
  });
});
