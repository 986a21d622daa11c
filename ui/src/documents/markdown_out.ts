// Writing documents as Markdown.
import { escapeInline } from "./inline";
import { interfaceLanguage, type Language } from "./language";
import { listEntries, listNumbers, TavikDocumentSchema, type CellAlign, type DocumentBlock, type TavikDocument } from "./model";
import { sourceReferenceText } from "./citations";

function tableCell(text: string): string {
  return text.replace(/\\/g, "\\\\").replace(/\|/g, "\\|").replace(/\n/g, "<br>");
}

function tableLine(cells: readonly string[]): string {
  return `| ${cells.join(" | ")} |`;
}

function delimiter(align: CellAlign | undefined): string {
  switch (align) {
    case "left":
      return ":---";
    case "center":
      return ":---:";
    case "right":
      return "---:";
    default:
      return "---";
  }
}

function longestBacktickRun(text: string): number {
  let longest = 0;
  for (const match of text.matchAll(/`+/g)) longest = Math.max(longest, match[0].length);
  return longest;
}

export function blockToMarkdown(block: DocumentBlock): string {
  switch (block.type) {
    case "heading":
      return `${"#".repeat(block.level)} ${block.text}`;
    case "paragraph":
      return block.text;
    case "list": {
      const numbers = listNumbers(block);
      return listEntries(block)
        .map((entry, index) => {
          const marker =
            entry.marker === "number"
              ? `${numbers[index]}.`
              : entry.marker === "todo"
                ? "- [ ]"
                : entry.marker === "done"
                  ? "- [x]"
                  : "-";
          return `${"    ".repeat(entry.level)}${marker} ${entry.text}`;
        })
        .join("\n");
    }
    case "code": {
      const fence = "`".repeat(Math.max(3, longestBacktickRun(block.text) + 1));
      return `${fence}${block.language}\n${block.text}\n${fence}`;
    }
    case "quote":
      return block.text
        .split("\n")
        .map((line) => (line.length === 0 ? ">" : `> ${line}`))
        .join("\n");
    case "rule":
      return "---";
    case "pageBreak":
      return "<!-- pagebreak -->";
    case "table": {
      const lines = [
        tableLine(block.headers.map(tableCell)),
        tableLine(block.headers.map((_, column) => delimiter(block.align?.[column]))),
        ...block.rows.map((row) => tableLine(row.map(tableCell))),
      ];
      return lines.join("\n");
    }
  }
}

export function sourcesHeading(language: Language = interfaceLanguage()): string {
  return language === "de" ? "Quellen" : "Sources";
}

export interface MarkdownOptions {
  includeTitle?: boolean;
  includeSources?: boolean;
  /** The language of the sources section; the interface language when absent. */
  language?: Language;
}

export function documentToMarkdown(document: TavikDocument, options: MarkdownOptions = {}): string {
  const checked = TavikDocumentSchema.parse(document);
  const parts: string[] = [];
  if (options.includeTitle === true) parts.push(`# ${escapeInline(checked.title)}`);
  for (const block of checked.blocks) parts.push(blockToMarkdown(block));
  if (options.includeSources !== false && checked.sourceRefs.length > 0) {
    const language = options.language ?? interfaceLanguage();
    const references = checked.sourceRefs.map((reference, index) =>
      escapeInline(sourceReferenceText(reference, index, language)),
    );
    parts.push(`## ${sourcesHeading(language)}\n\n${references.join("\n\n")}`);
  }
  return parts.filter((part) => part.length > 0).join("\n\n");
}
