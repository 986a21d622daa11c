import { describe, expect, it, vi } from "vitest";

import { LONGEST_SIDE, pictureKind, pictureSize, shrinkPicture, shrunkSize, type PictureCodec } from "./pictures";

const bytes = (...values: number[]) => Uint8Array.from(values);
const text = (value: string) => Array.from(value, (char) => char.charCodeAt(0));

function png(width: number, height: number, total = 64): Uint8Array {
  const out = new Uint8Array(total);
  out.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, ...text("IHDR")]);
  new DataView(out.buffer).setUint32(16, width);
  new DataView(out.buffer).setUint32(20, height);
  return out;
}

// A JPEG start with an APP0 segment, a DHT segment and then the frame header.
function jpeg(width: number, height: number, total = 64): Uint8Array {
  const out = new Uint8Array(total);
  const head = [0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc4, 0, 3, 0, 0xff, 0xc2, 0, 11, 8, height >> 8, height & 255, width >> 8, width & 255];
  out.set(head);
  return out;
}

function webp(chunk: string, body: number[]): Uint8Array {
  const out = new Uint8Array(40);
  out.set([...text("RIFF"), 0, 0, 0, 0, ...text("WEBP"), ...text(chunk), 0, 0, 0, 0, ...body]);
  return out;
}

describe("picture kind and header size", () => {
  it.each<[string, Uint8Array, ReturnType<typeof pictureKind>]>([
    ["png", png(1, 1), "image/png"],
    ["png signature too short", bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a), null],
    ["jpeg", bytes(0xff, 0xd8, 0xff), "image/jpeg"],
    ["webp", webp("VP8X", []), "image/webp"],
    ["RIFF without WEBP", Uint8Array.from([...text("RIFF"), 0, 0, 0, 0, ...text("WAVE")]), null],
    ["pdf", Uint8Array.from(text("%PDF-1.7 xxxxxxx")), null],
  ])("%s", (_name, input, kind) => expect(pictureKind(input)).toBe(kind));

  it.each<[string, Uint8Array, ReturnType<typeof pictureSize>]>([
    ["png IHDR", png(6000, 4000), { width: 6000, height: 4000 }],
    ["jpeg frame header after other segments", jpeg(6000, 4000), { width: 6000, height: 4000 }],
    ["jpeg cut before any frame header", jpeg(6000, 4000).slice(0, 12), null],
    ["jpeg scan before a frame header", bytes(0xff, 0xd8, 0xff, 0xda, 0, 4, 0, 0, 0, 0), null],
    ["webp extended", webp("VP8X", [0, 0, 0, 0, 0x6f, 0x17, 0, 0x9f, 0x0f, 0]), { width: 6000, height: 4000 }],
    ["webp lossy", webp("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, 0x70, 0x17, 0xa0, 0x0f]), { width: 6000, height: 4000 }],
    ["png of zero width", png(0, 10), null],
    ["not a picture", new Uint8Array(64), null],
  ])("%s", (_name, input, size) => expect(pictureSize(input)).toEqual(size));

  it("keeps the proportions and never enlarges", () => {
    expect(shrunkSize({ width: 6000, height: 4000 })).toEqual({ width: LONGEST_SIDE, height: 1600 });
    expect(shrunkSize({ width: 10, height: 30000 })).toEqual({ width: 1, height: LONGEST_SIDE });
    expect(shrunkSize({ width: 800, height: 600 })).toEqual({ width: 800, height: 600 });
  });
});

describe("shrinking a picture", () => {
  const codec = (result: Uint8Array | Error) => {
    const reencode = vi.fn<PictureCodec["reencode"]>(async () => {
      if (result instanceof Error) throw result;
      return result;
    });
    return { reencode };
  };
  const big = (make: (w: number, h: number, total: number) => Uint8Array, w: number, h: number) => make(w, h, 2_000_000);

  it("re-encodes a large picture when the JPEG is smaller, at the shrunk size", async () => {
    const fake = codec(new Uint8Array(300_000));
    const out = await shrinkPicture(big(png, 6000, 4000), fake);
    expect(out.length).toBe(300_000);
    const [, kind, target, quality] = fake.reencode.mock.calls[0]!;
    expect(kind).toBe("image/png");
    expect(quality).toBe(0.9);
    expect(target({ width: 6000, height: 4000 })).toEqual({ width: 2400, height: 1600 });
  });

  it.each<[string, Uint8Array]>([
    ["at most 1,500,000 bytes", png(6000, 4000, 1_500_000)],
    ["over 120 megapixels by its header", big(png, 12_000, 10_001)],
    ["a header that cannot be read", big(jpeg, 6000, 4000).fill(0, 3, 40)],
    ["no picture", new Uint8Array(2_000_000)],
  ])("keeps %s as it is, without decoding", async (_name, input) => {
    const fake = codec(new Uint8Array(10));
    expect(await shrinkPicture(input, fake)).toBe(input);
    expect(fake.reencode).not.toHaveBeenCalled();
  });

  it.each<[string, Uint8Array | Error | undefined]>([
    ["the JPEG is not smaller", new Uint8Array(2_000_001)],
    ["decoding fails", new Error("broken")],
    ["the page cannot decode pictures", undefined],
  ])("keeps the input when %s", async (_name, result) => {
    const input = big(jpeg, 6000, 4000);
    expect(await shrinkPicture(input, result === undefined ? undefined : codec(result))).toBe(input);
  });
});
