// Padded standard Base64 (RFC 4648): the form of the workspace's byte lists and of byte data in command
// arguments, both of which run to tens of megabytes. Table encoding into one byte buffer, without building
// intermediate strings per byte.

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const ENCODE = Uint8Array.from(ALPHABET, (char) => char.charCodeAt(0));
const DECODE = new Int16Array(256).fill(-1);
for (let i = 0; i < ALPHABET.length; i += 1) DECODE[ALPHABET.charCodeAt(i)] = i;
const PAD = 61; // "="

const latin1 = new TextDecoder("latin1");

export function encodeBase64(bytes: Uint8Array): string {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const whole = bytes.length - (bytes.length % 3);
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[o] = ENCODE[n >> 18]!;
    out[o + 1] = ENCODE[(n >> 12) & 63]!;
    out[o + 2] = ENCODE[(n >> 6) & 63]!;
    out[o + 3] = ENCODE[n & 63]!;
    o += 4;
  }
  const rest = bytes.length - whole;
  if (rest > 0) {
    const n = (bytes[whole]! << 16) | (rest === 2 ? bytes[whole + 1]! << 8 : 0);
    out[o] = ENCODE[n >> 18]!;
    out[o + 1] = ENCODE[(n >> 12) & 63]!;
    out[o + 2] = rest === 2 ? ENCODE[(n >> 6) & 63]! : PAD;
    out[o + 3] = PAD;
  }
  return latin1.decode(out);
}

// Fails on anything but padded standard Base64.
export function decodeBase64(text: string): Uint8Array {
  if (text.length % 4 !== 0) throw new Error("Invalid Base64 text.");
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let o = 0;
  for (let i = 0; i < text.length; i += 4) {
    const last = i + 4 === text.length;
    const a = DECODE[text.charCodeAt(i) & 0xff]!;
    const b = DECODE[text.charCodeAt(i + 1) & 0xff]!;
    const c = last && padding === 2 ? 0 : DECODE[text.charCodeAt(i + 2) & 0xff]!;
    const d = last && padding >= 1 ? 0 : DECODE[text.charCodeAt(i + 3) & 0xff]!;
    const wide = text.charCodeAt(i) | text.charCodeAt(i + 1) | text.charCodeAt(i + 2) | text.charCodeAt(i + 3);
    if ((a | b | c | d) < 0 || wide > 0x7f) throw new Error("Invalid Base64 text.");
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    out[o] = n >> 16;
    if (o + 1 < out.length) out[o + 1] = (n >> 8) & 0xff;
    if (o + 2 < out.length) out[o + 2] = n & 0xff;
    o += 3;
  }
  return out;
}
