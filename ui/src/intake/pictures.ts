// Pictures as sources: their kind from the first bytes, their size from the header, and re-encoding of large
// ones as a JPEG of at most 2400 pixels on the longer side.

import { INTAKE_TEXTS, IntakeError } from "./texts";

export type PictureKind = "image/png" | "image/jpeg" | "image/webp";

export const SHRINK_ABOVE_BYTES = 1_500_000;
export const LONGEST_SIDE = 2_400;
export const JPEG_QUALITY = 0.9;
// Larger pictures are kept as they are, never decoded: decoding them could take gigabytes.
export const MAX_DECODED_PIXELS = 120_000_000;

export function pictureKind(bytes: Uint8Array): PictureKind | null {
  if (bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) return "image/png";
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return "image/jpeg";
  if (bytes.length >= 12 && ascii(bytes, 0, 4) === "RIFF" && ascii(bytes, 8, 4) === "WEBP") return "image/webp";
  return null;
}

function ascii(bytes: Uint8Array, at: number, length: number): string {
  return String.fromCharCode(...bytes.subarray(at, at + length));
}

export interface PictureSize {
  width: number;
  height: number;
}

const be16 = (b: Uint8Array, at: number) => (b[at]! << 8) | b[at + 1]!;
const be32 = (b: Uint8Array, at: number) => ((b[at]! << 24) >>> 0) + (b[at + 1]! << 16) + (b[at + 2]! << 8) + b[at + 3]!;
const le16 = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8);
const le24 = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16);

// JPEG frame headers: SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
function isFrameMarker(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

function jpegSize(b: Uint8Array): PictureSize | null {
  let at = 2;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xff) return null;
    const marker = b[at + 1]!;
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return null; // image end or scan before any frame header
    const length = be16(b, at + 2);
    if (length < 2) return null;
    if (isFrameMarker(marker)) {
      if (at + 9 > b.length || length < 7) return null;
      return { height: be16(b, at + 5), width: be16(b, at + 7) };
    }
    at += 2 + length;
  }
  return null;
}

function pngSize(b: Uint8Array): PictureSize | null {
  if (b.length < 24 || ascii(b, 12, 4) !== "IHDR") return null;
  return { width: be32(b, 16), height: be32(b, 20) };
}

function webpSize(b: Uint8Array): PictureSize | null {
  if (b.length < 30) return null;
  const chunk = ascii(b, 12, 4);
  if (chunk === "VP8X") return { width: le24(b, 24) + 1, height: le24(b, 27) + 1 };
  if (chunk === "VP8 ") {
    if (b[23] !== 0x9d || b[24] !== 0x01 || b[25] !== 0x2a) return null;
    return { width: le16(b, 26) & 0x3fff, height: le16(b, 28) & 0x3fff };
  }
  if (chunk === "VP8L") {
    if (b[20] !== 0x2f) return null;
    const bits = b[21]! | (b[22]! << 8) | (b[23]! << 16) | (b[24]! << 24);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  return null;
}

// The picture's pixel size as its header states it, without decoding; null when the header can't be read.
export function pictureSize(bytes: Uint8Array): PictureSize | null {
  const kind = pictureKind(bytes);
  const size = kind === "image/png" ? pngSize(bytes) : kind === "image/jpeg" ? jpegSize(bytes) : kind === "image/webp" ? webpSize(bytes) : null;
  if (!size || size.width < 1 || size.height < 1) return null;
  return size;
}

// The size a picture of `size` is drawn at: the longer side at most 2400 pixels, never enlarged.
export function shrunkSize(size: PictureSize): PictureSize {
  const scale = Math.min(1, LONGEST_SIDE / Math.max(size.width, size.height));
  return { width: Math.max(1, Math.round(size.width * scale)), height: Math.max(1, Math.round(size.height * scale)) };
}

// What the page offers to decode and re-encode a picture; absent where the page cannot decode pictures.
export interface PictureCodec {
  // Decodes, draws onto a white canvas of the size that `target` gives for the decoded picture, and encodes
  // as JPEG with the quality; the decoded picture is released in every case.
  reencode(bytes: Uint8Array, kind: PictureKind, target: (size: PictureSize) => PictureSize, quality: number): Promise<Uint8Array>;
}

export function browserPictureCodec(): PictureCodec | undefined {
  if (typeof createImageBitmap !== "function") return undefined;
  const canOffscreen = typeof OffscreenCanvas === "function";
  if (!canOffscreen && typeof document === "undefined") return undefined;
  return {
    async reencode(bytes, kind, target, quality) {
      const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: kind }));
      try {
        const { width, height } = target({ width: bitmap.width, height: bitmap.height });
        let blob: Blob | null;
        if (canOffscreen) {
          const canvas = new OffscreenCanvas(width, height);
          draw(canvas.getContext("2d"), bitmap, width, height);
          blob = await canvas.convertToBlob({ type: "image/jpeg", quality });
        } else {
          const canvas = document.createElement("canvas");
          canvas.width = width;
          canvas.height = height;
          draw(canvas.getContext("2d"), bitmap, width, height);
          blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", quality));
          canvas.width = 0;
          canvas.height = 0;
        }
        if (!blob) throw new IntakeError(INTAKE_TEXTS.pictureNotEncoded);
        return new Uint8Array(await blob.arrayBuffer());
      } finally {
        bitmap.close();
      }
    },
  };
}

function draw(
  context: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D | null,
  bitmap: ImageBitmap,
  width: number,
  height: number,
): void {
  if (!context) throw new IntakeError(INTAKE_TEXTS.pictureNotDrawn);
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, width, height);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(bitmap, 0, 0, width, height);
}

// A picture over 1,500,000 bytes becomes a JPEG of at most 2400 pixels on the longer side when that is
// smaller; anything else (no picture, small, unreadable header, over 120 megapixels, no codec, a decoding
// failure) stays as it is.
export async function shrinkPicture(bytes: Uint8Array, codec: PictureCodec | undefined = browserPictureCodec()): Promise<Uint8Array> {
  const kind = pictureKind(bytes);
  if (!kind || bytes.length <= SHRINK_ABOVE_BYTES || !codec) return bytes;
  const size = pictureSize(bytes);
  if (!size || size.width * size.height > MAX_DECODED_PIXELS) return bytes;
  let jpeg: Uint8Array;
  try {
    jpeg = await codec.reencode(bytes, kind, shrunkSize, JPEG_QUALITY);
  } catch {
    return bytes;
  }
  return jpeg.length > 0 && jpeg.length < bytes.length ? jpeg : bytes;
}
