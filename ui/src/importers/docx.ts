// Word files: not read yet.
import type { TavikDocument } from "../documents/model";
import { DocumentError } from "../documents/language";
import { IMPORT_TEXTS } from "./texts";

export async function importDocx(_bytes: Uint8Array, _title: string): Promise<{ document: TavikDocument; markdown: string; warnings: string[] }> {
  throw new DocumentError(IMPORT_TEXTS.unsupportedFormat);
}
