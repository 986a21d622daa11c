// Word files: the archive check, then the Word converter (loaded only for Word files) on a rebuilt archive
// of exactly the checked entries, and its HTML read into document blocks.
import { createDocument } from "../documents/create";
import { fitBlocks } from "../documents/fit";
import { DocumentError, textIn } from "../documents/language";
import { documentToMarkdown } from "../documents/markdown_out";
import { TavikDocumentSchema, type TavikDocument } from "../documents/model";
import { IMPORT_LIMITS } from "./limits";
import { checkOfficeArchive, storedArchive } from "./office_archive";
import { IMPORT_TEXTS } from "./texts";
import { wordHtmlToBlocks } from "./word_html";

export interface DocxImport {
  document: TavikDocument;
  markdown: string;
  warnings: string[];
}

// The converter reports every paragraph or run style it has no mapping for (files from other writers name
// theirs "First Paragraph", "Body Text", …); such text is kept as plain text, so nothing was left out.
const STYLE_ONLY = /^(?:Unrecognised (?:paragraph|run|table) style:|(?:Paragraph|Run|Table|Character|Numbering) style with ID .* was referenced but not defined)/;

function leftSomethingOut(message: { message?: unknown }): boolean {
  return !(typeof message.message === "string" && STYLE_ONLY.test(message.message));
}

export async function importDocx(bytes: Uint8Array, title: string): Promise<DocxImport> {
  const archive = storedArchive(checkOfficeArchive(bytes, "docx"));
  const mammoth = (await import("mammoth")).default;
  const converted = await mammoth.convertToHtml(
    // The browser build of the converter reads `arrayBuffer`, its Node build (unit tests) `buffer`.
    { arrayBuffer: archive.buffer as ArrayBuffer, buffer: archive } as { arrayBuffer: ArrayBuffer },
    {
      externalFileAccess: false,
      convertImage: mammoth.images.imgElement(() => Promise.resolve({ src: "" })),
    },
  );
  const blocks = fitBlocks(wordHtmlToBlocks(converted.value));
  const document = TavikDocumentSchema.parse({ ...createDocument(title), blocks });
  const markdown = documentToMarkdown(document);
  if (markdown.length > IMPORT_LIMITS.textCharacters) throw new DocumentError(IMPORT_TEXTS.wordTextTooLong);
  const warnings = [textIn(IMPORT_TEXTS.wordImported)];
  if (converted.messages.some(leftSomethingOut)) warnings.push(textIn(IMPORT_TEXTS.wordConverterMessages));
  return { document, markdown, warnings };
}
