// Reading text files: UTF-8 or UTF-16 with a byte-order mark, strictly, without binary control characters.
import { DocumentError } from "../documents/language";
import { IMPORT_LIMITS } from "./limits";
import { IMPORT_TEXTS } from "./texts";

// Controls other than tab, line feed, form feed and carriage return mark binary data.
const BINARY_CONTROL = /[\u0000-\u0008\u000b\u000e-\u001f]/;

function decodeStrict(bytes: Uint8Array): string {
  try {
    if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le", { fatal: true }).decode(bytes.subarray(2));
    if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be", { fatal: true }).decode(bytes.subarray(2));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw new DocumentError(IMPORT_TEXTS.notText);
  }
}

export function decodeTextFile(bytes: Uint8Array): string {
  let text = decodeStrict(bytes);
  if (BINARY_CONTROL.test(text)) throw new DocumentError(IMPORT_TEXTS.notText);
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  text = text.replace(/\r\n?/g, "\n");
  if (text.length > IMPORT_LIMITS.textCharacters) throw new DocumentError(IMPORT_TEXTS.textTooLong);
  return text;
}
