// Messages of the table export.
import type { TwoLanguageText } from "../documents/language";

export const TABLE_EXPORT_TEXTS = {
  noSheet: { de: "Dieses Tabellenblatt existiert nicht.", en: "This sheet does not exist." },
  unsupported: { de: "Dieses Tabellenformat wird nicht unterstützt.", en: "This table format is not supported." },
  protectedCells: {
    de: (n: number) => `${n} Textzellen wurden gegen die Ausführung als Tabellenformel geschützt.`,
    enOne: "1 text cell was protected so it cannot run as a spreadsheet formula.",
    en: (n: number) => `${n} text cells were protected so they cannot run as spreadsheet formulas.`,
  },
  formulaCells: {
    de: (n: number) =>
      `${n} Formelzellen wurden als gespeicherte Werte exportiert. Formeln werden nicht übernommen oder neu berechnet.`,
    enOne: "1 formula cell was exported as its stored value. Formulas are not carried over or recalculated.",
    en: (n: number) =>
      `${n} formula cells were exported as their stored values. Formulas are not carried over or recalculated.`,
  },
  defaultSheet: { de: "Tabelle", en: "Sheet" },
  keyFigures: { de: "Kennzahlen", en: "Key figures" },
} satisfies Record<string, TwoLanguageText | object>;
