// The Markdown file of a document: its title line, its blocks and its sources section in the document's
// own language, ending in exactly one line feed. A mark that names none of its sources is left out, as in the
// other files.
import { withKnownCitations } from "../documents/citations";
import { documentLocale } from "../documents/locale";
import { documentToMarkdown } from "../documents/markdown_out";
import type { TavikDocument } from "../documents/model";
import type { ProducedFile } from "./types";

export function documentMarkdownText(document: TavikDocument): string {
  const text = documentToMarkdown(withKnownCitations(document), { includeTitle: true, language: documentLocale(document) });
  return `${text.replace(/\n+$/, "")}\n`;
}

export async function produceMarkdown(document: TavikDocument): Promise<ProducedFile> {
  return { bytes: new TextEncoder().encode(documentMarkdownText(document)) };
}
