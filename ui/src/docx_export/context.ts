// What every part of the Word document needs to know while it is built.
import { PALETTE } from "../design/palette";
import type { Language } from "../documents/language";

/** Palette colours as WordprocessingML writes them: hexadecimal without "#", upper case. */
export const COLOURS = Object.fromEntries(
  Object.entries(PALETTE).map(([name, value]) => [name, value.replace("#", "").toUpperCase()]),
) as { [K in keyof typeof PALETTE]: string };

export function wordColour(hex: string): string {
  return hex.replace("#", "").toUpperCase();
}

export const TEXT_WIDTH = 9638;
export const NUMBERS_STYLE = "TavikNumbers";
export const BULLETS = "tavik-bullets";
/** The bold face of Inter is embedded under this name and moved into "Inter" when the package is patched. */
export const BOLD_EMBEDDED_FONT = "Inter Bold Embedded";

export interface DocxContext {
  language: Language;
  /** "Inter Medium" when its file loaded, else "Inter". */
  accentFont: string;
  hasMedium: boolean;
  /** The number shown for each cited "[Sn]". */
  citations: Map<number, number>;
}
