// Excel files: not read yet.
import type { Workbook } from "../documents/context";
import { DocumentError } from "../documents/language";
import { IMPORT_TEXTS } from "./texts";

export async function importXlsx(_bytes: Uint8Array, _name: string): Promise<Workbook> {
  throw new DocumentError(IMPORT_TEXTS.unsupportedFormat);
}
