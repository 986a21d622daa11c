// A workbook as Markdown tables, for turning a table source into a document.
import type { Cell, Workbook } from "../documents/context";

function markdownCell(text: string): string {
  const cleaned = text.replace(/\r\n|\r|\n/g, " ").replaceAll("|", "\\|");
  return cleaned.length === 0 ? " " : cleaned;
}

export function workbookToMarkdown(workbook: Workbook, cellText: (cell: Cell) => string, rowLimit = 400): string {
  const parts: string[] = [];
  for (const sheet of workbook.sheets) {
    if (sheet.hidden) continue;
    const width = Math.max(1, ...sheet.rows.map((row) => row.length));
    const line = (row: readonly Cell[]) => {
      const texts = Array.from({ length: width }, (_, c) => markdownCell(row[c] ? cellText(row[c]!) : ""));
      return `| ${texts.join(" | ")} |`;
    };
    const [header = [], ...body] = sheet.rows;
    const lines = [`## ${sheet.name}`, line(header), `|${" --- |".repeat(width)}`, ...body.slice(0, Math.max(0, rowLimit)).map(line)];
    parts.push(lines.join("\n"));
  }
  return parts.join("\n\n");
}
