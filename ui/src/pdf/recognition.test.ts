import { afterEach, describe, expect, it, vi } from "vitest";

import { DocumentError } from "../documents/language";
import { ocrPictureSize, startTimeLimit } from "./limits";
import { pictureDimensions } from "./picture_header";
import { ocrPageResult } from "./recognition";

describe("picture size of a rendered page", () => {
  it.each([
    ["A4 at scale 2", 595.28, 841.89, 2, 1190, 1683],
    ["2000 × 2000 points at scale 1", 2000, 2000, 1, 2000, 2000],
    ["a long strip limited by its side", 10_000, 100, 0.24, 2400, 24],
    ["a tiny page at scale 2", 0.2, 0.2, 2, 1, 1],
  ])("%s", (_name, w, h, scale, width, height) => {
    const size = ocrPictureSize(w, h);
    expect(size.scale).toBeCloseTo(scale, 10);
    expect([size.width, size.height]).toEqual([width, height]);
    expect(size.width * size.height).toBeLessThanOrEqual(4_000_000);
  });

  it.each([
    [200_000, 10],
    [0, 100],
    [-5, 100],
    [Number.NaN, 100],
    [100, Number.POSITIVE_INFINITY],
  ])("refuses a page of %s × %s points", (w, h) => {
    expect(() => ocrPictureSize(w, h)).toThrow("Invalid PDF page size.");
  });
});

describe("time limit of a recognition step", () => {
  afterEach(() => vi.useRealTimers());

  it.each([0, -1, 60_001, Number.NaN, Number.POSITIVE_INFINITY])("refuses the limit %s", (limit) => {
    expect(() => startTimeLimit(limit, 60_000)).toThrow("Invalid OCR time limit.");
  });

  it("fires with the time-limit text when the limit passes, and a raced step rejects with it", async () => {
    vi.useFakeTimers();
    const limit = startTimeLimit(50, 60_000);
    const step = limit.race(new Promise(() => undefined));
    vi.advanceTimersByTime(50);
    await expect(step).rejects.toThrow("Local text recognition reached its time limit.");
    expect(limit.signal.aborted).toBe(true);
    limit.end();
  });

  it("follows the caller's signal with the caller's reason, also one that fired before", async () => {
    const caller = new AbortController();
    const limit = startTimeLimit(undefined, 60_000, caller.signal);
    const step = limit.race(new Promise(() => undefined));
    caller.abort(new Error("user left"));
    await expect(step).rejects.toThrow("user left");
    limit.end();

    const early = startTimeLimit(undefined, 60_000, caller.signal);
    expect(early.signal.reason).toEqual(new Error("user left"));
    early.end();
  });

  it("an ended limit no longer fires", () => {
    vi.useFakeTimers();
    const caller = new AbortController();
    const limit = startTimeLimit(10, 60_000, caller.signal);
    limit.end();
    vi.advanceTimersByTime(100);
    caller.abort();
    expect(limit.signal.aborted).toBe(false);
  });
});

describe("recognised page result", () => {
  const id = "3f0b7d6e-3a2b-4c1d-9e8f-0a1b2c3d4e5f";
  it.each([
    ["low confidence warns first", "Text", 79, 79, "OCR confidence is low. Check names, amounts and dates especially carefully."],
    ["confidence 80 does not", "Text", 80, 80, "OCR can misread characters, numbers and reading order. Please compare the text with the page."],
    ["no text: confidence 0 and its own warning", " \u0000 ", 93, 0, "OCR recognized no readable text on this page."],
    ["a confidence beyond 100 is clamped", "Text", 140, 100, "OCR can misread characters, numbers and reading order. Please compare the text with the page."],
    ["a confidence that is not a number counts 0", "Text", "high", 0, "OCR confidence is low. Check names, amounts and dates especially carefully."],
  ])("%s", (_name, text, confidence, expected, firstWarning) => {
    const result = ocrPageResult(id, 2, text, confidence);
    expect(result.confidence).toBe(expected);
    expect(result.warnings[0]).toBe(firstWarning);
    expect(result.warnings.slice(-2)).toEqual([
      "OCR can misread characters, numbers and reading order. Please compare the text with the page.",
      "OCR does not reliably reconstruct tables, formulas, handwriting or image content.",
    ]);
    expect(result).toMatchObject({ method: "local-ocr", languages: ["deu", "eng"], uncertain: true, pageNumber: 2 });
  });

  it("removes NUL characters and trims the stored text", () => {
    expect(ocrPageResult(id, 1, "  Ab\u0000c \n", 90).text).toBe("Abc");
  });

  it.each([
    ["", 1, "Invalid OCR source."],
    ["x".repeat(257), 1, "Invalid OCR source."],
    [id, 0, "Invalid OCR source."],
    [id, 501, "Invalid OCR source."],
    [id, 1.5, "Invalid OCR source."],
  ])("refuses source %j page %s", (sourceId, page, message) => {
    expect(() => ocrPageResult(sourceId, page, "x", 90)).toThrow(message);
  });

  it("refuses a text over 50,000 characters or one that is not a text", () => {
    expect(() => ocrPageResult(id, 1, "x".repeat(50_001), 90)).toThrow(DocumentError);
    expect(() => ocrPageResult(id, 1, 42, 90)).toThrow("The recognized OCR text exceeds the allowed size or is invalid.");
    expect(ocrPageResult(id, 1, "x".repeat(50_000), 90).text).toHaveLength(50_000);
  });
});

describe("picture size read from the header", () => {
  const bytes = (...parts: (number[] | string)[]) =>
    Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : p)));
  const be32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  const le16 = (v: number) => [v & 255, (v >>> 8) & 255];
  const le32 = (v: number) => [...le16(v & 0xffff), ...le16(v >>> 16)];

  it.each([
    ["PNG", bytes([0x89], "PNG\r\n\x1a\n", be32(13), "IHDR", be32(20_000), be32(15_000), [8, 6, 0, 0, 0]), 20_000, 15_000],
    [
      "JPEG after an APP0 segment",
      bytes([0xff, 0xd8, 0xff, 0xe0, 0, 16], "JFIF\0", new Array(9).fill(0), [0xff, 0xc2, 0, 17, 8, 0x2e, 0xe0, 0x3a, 0x98, 3]),
      15_000,
      12_000,
    ],
    ["GIF", bytes("GIF89a", le16(640), le16(480), [0, 0, 0]), 640, 480],
    ["WebP lossy", bytes("RIFF", le32(100), "WEBPVP8 ", le32(80), [0, 0, 0, 0x9d, 0x01, 0x2a], le16(1024), le16(768)), 1024, 768],
    ["WebP extended", bytes("RIFF", le32(100), "WEBPVP8X", le32(10), [0, 0, 0, 0], [0x0f, 0x27, 0], [0x0f, 0x27, 0]), 10_000, 10_000],
    ["BMP stored bottom-up or top-down", bytes("BM", new Array(16).fill(0), le32(300), le32(-200 >>> 0)), 300, 200],
  ])("%s", (_name, header, width, height) => {
    expect(pictureDimensions(header)).toEqual({ width, height });
  });

  it.each([
    ["an unknown format", bytes("%PDF-1.7")],
    ["a cut PNG", bytes([0x89], "PNG\r\n\x1a\n", be32(13), "IHD")],
    ["a JPEG without a frame", bytes([0xff, 0xd8, 0xff, 0xd9])],
  ])("gives nothing for %s", (_name, header) => {
    expect(pictureDimensions(header)).toBeNull();
  });
});
