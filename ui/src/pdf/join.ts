// Joins the text items pdf.js reads from one page into the page's text: a line break where the vertical
// position jumps, a space where a horizontal gap separates two words that carry none.

export interface PdfTextItem {
  str: string;
  transform: number[];
  width: number;
  height: number;
  hasEOL?: boolean;
}

// Marked-content items of pdf.js carry no text; only items with a `str` count.
export function joinPdfTextItems(items: readonly unknown[]): string {
  let text = "";
  let previousY: number | undefined;
  let previousEnd: number | undefined;
  for (const candidate of items) {
    if (candidate === null || typeof candidate !== "object" || typeof (candidate as PdfTextItem).str !== "string") {
      continue;
    }
    const item = candidate as PdfTextItem;
    const x = Number(item.transform?.[4] ?? 0);
    const y = Number(item.transform?.[5] ?? 0);
    const height = Number.isFinite(item.height) ? item.height : 0;
    if (text !== "" && previousY !== undefined && Math.abs(previousY - y) > Math.max(2, 0.3 * height) && !text.endsWith("\n")) {
      text += "\n";
    } else if (
      text !== "" &&
      !/\s$/.test(text) &&
      item.str !== "" &&
      !/^\s/.test(item.str) &&
      previousEnd !== undefined &&
      x - previousEnd > 0.8
    ) {
      text += " ";
    }
    text += item.str;
    if (item.hasEOL) text += "\n";
    previousY = y;
    previousEnd = x + (Number.isFinite(item.width) ? item.width : 0);
  }
  return text.trim();
}
