// The Word export of a document: Inter embedded, the program's styles, the prepared blocks, native charts,
// then the package patched where the docx library cannot express what Word needs.
import { AlignmentType, Document, LevelFormat, LineRuleType, Packer } from "docx";

import { INTER_FONT_FILES } from "../design/palette";
import { prepareBlocks } from "../design/prepare";
import { citationNumbers } from "../documents/citations";
import { documentLocale } from "../documents/locale";
import type { TavikDocument } from "../documents/model";
import { bodyBlocks, pageFooter, sectionInfo, sourcesSection, titleBlock } from "./blocks";
import { BOLD_EMBEDDED_FONT, BULLETS, COLOURS, NUMBERS_STYLE, type DocxContext } from "./context";
import { patchDocxPackage } from "./patch";

/** The Inter files; a face that is missing is simply not embedded. */
export interface DocxFontFiles {
  regular?: Uint8Array;
  bold?: Uint8Array;
  medium?: Uint8Array;
}

export interface DocxOptions {
  loadFonts?: () => Promise<DocxFontFiles>;
}

async function fetchAsset(path: string): Promise<Uint8Array | undefined> {
  try {
    const base = globalThis.location?.href ?? "http://localhost/";
    const response = await fetch(new URL(`/${path}`, base));
    return response.ok ? new Uint8Array(await response.arrayBuffer()) : undefined;
  } catch {
    return undefined;
  }
}

let shipped: Promise<DocxFontFiles> | undefined;

/** The Inter files shipped with the web user interface, fetched once per worker. */
export function loadShippedDocxFonts(): Promise<DocxFontFiles> {
  shipped ??= (async () => {
    const [regular, bold, medium] = await Promise.all([
      fetchAsset(INTER_FONT_FILES.regular),
      fetchAsset(INTER_FONT_FILES.bold),
      fetchAsset(INTER_FONT_FILES.medium),
    ]);
    const files: DocxFontFiles = {};
    if (regular) files.regular = regular;
    if (bold) files.bold = bold;
    if (medium) files.medium = medium;
    return files;
  })();
  return shipped;
}

type FontEntry = { name: string; data: Buffer };

function embeddedFonts(files: DocxFontFiles): FontEntry[] {
  // The library types the data as Node's Buffer; any Uint8Array serves.
  const entry = (name: string, data: Uint8Array): FontEntry => ({ name, data: data as unknown as Buffer });
  const fonts: FontEntry[] = [];
  if (files.regular) fonts.push(entry("Inter", files.regular));
  if (files.medium) fonts.push(entry("Inter Medium", files.medium));
  if (files.regular && files.bold) fonts.push(entry(BOLD_EMBEDDED_FONT, files.bold));
  return fonts;
}

function headingStyle(font: string, size: number, boldWithoutMedium: boolean, spacing: number | undefined, hasMedium: boolean, colour = COLOURS.ink) {
  return {
    run: {
      font,
      size,
      color: colour,
      bold: boldWithoutMedium ? !hasMedium : true,
      ...(spacing !== undefined ? { characterSpacing: spacing } : {}),
    },
  };
}

export async function produceDocx(document: TavikDocument, options: DocxOptions = {}): Promise<{ bytes: Uint8Array }> {
  let files: DocxFontFiles = {};
  try {
    files = await (options.loadFonts ?? loadShippedDocxFonts)();
  } catch {
    files = {};
  }
  const hasMedium = files.medium !== undefined;
  const language = documentLocale(document);
  const context: DocxContext = {
    language,
    accentFont: hasMedium ? "Inter Medium" : "Inter",
    hasMedium,
    citations: new Map(),
  };
  const blocks = prepareBlocks(document);
  // Numbered as the prepared text cites them: a mark that names no source is gone from it.
  context.citations = citationNumbers({ ...document, blocks });
  const sections = sectionInfo(blocks, context);
  const accent = context.accentFont;

  const doc = new Document({
    creator: "Tavik",
    title: document.title,
    description: language === "de" ? "Lokal in Tavik erstellt" : "Created locally in Tavik",
    fonts: embeddedFonts(files),
    styles: {
      default: {
        document: { run: { font: "Inter", size: 20, color: COLOURS.body }, paragraph: { spacing: { line: 312, lineRule: LineRuleType.AUTO } } },
        title: headingStyle(accent, 60, true, -14, hasMedium),
        heading1: headingStyle(accent, 46, true, -8, hasMedium),
        heading2: headingStyle(accent, 38, true, -6, hasMedium),
        heading3: headingStyle("Inter", 23, false, undefined, hasMedium),
        heading4: headingStyle("Inter", 20, false, undefined, hasMedium),
        heading5: headingStyle("Inter", 18, false, undefined, hasMedium, COLOURS.muted),
        heading6: headingStyle("Inter", 18, false, undefined, hasMedium, COLOURS.muted),
      },
      characterStyles: [{ id: NUMBERS_STYLE, name: "Tavik Numbers", basedOn: "DefaultParagraphFont" }],
    },
    numbering: {
      config: [
        {
          reference: BULLETS,
          levels: ["•", "◦", "–"].map((text, level) => ({
            level,
            format: LevelFormat.BULLET,
            text,
            alignment: AlignmentType.LEFT,
            style: {
              run: { font: "Inter", color: level === 0 ? COLOURS.ink : COLOURS.muted },
              paragraph: { indent: { left: 340 + 340 * level, hanging: 340 } },
            },
          })),
        },
      ],
    },
    sections: [
      {
        properties: {
          page: {
            size: { width: 11906, height: 16838 },
            margin: { top: 1134, right: 1134, bottom: 1134, left: 1134 },
          },
        },
        footers: { default: pageFooter(document.title) },
        children: [
          ...titleBlock(document, sections, context),
          ...(await bodyBlocks(blocks, sections, context)),
          ...sourcesSection(document, context),
        ],
      },
    ],
  });
  const packed = await Packer.pack(doc, "uint8array");
  return { bytes: patchDocxPackage(packed) };
}
