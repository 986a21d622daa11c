import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream, decodePDFRawStream } from "pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";

import { parseMarkdown } from "../documents/markdown_in";
import type { TavikDocument } from "../documents/model";
import { Typesetter, layoutPdf, type PdfLayoutResult } from "./layout";
import { producePdf, squeezedLayout } from "./produce";
import { fixtureDocument, hostileDocument } from "./testing/fixture";
import { embedInter, interFile } from "./testing/font_files";
import { inspectPdf, type PdfReport } from "./testing/pdf_tools";

const loadFonts = async () => ({ regular: interFile("400Regular"), medium: interFile("500Medium"), semibold: interFile("600SemiBold") });

function documentOf(markdown: string, title = "Kurzer Titel für den Test"): TavikDocument {
  return {
    id: "3c1e0f6a-2b4d-4c8e-9a1f-5e6d7c8b9a0f",
    title,
    blocks: parseMarkdown(markdown),
    sourceRefs: [],
    createdAt: "2026-12-01T10:00:00.000Z",
    updatedAt: "2026-12-13T10:00:00.000Z",
  };
}

function pageSizes(report: PdfReport): string[] {
  return [...report.info.matchAll(/^Page\s+\d+ size:\s+(\S+ x \S+)/gm)].map((match) => match[1]!);
}

function inspectAll(bytes: Uint8Array): PdfReport {
  return inspectPdf(bytes, { pages: true });
}

async function outlineCount(bytes: Uint8Array): Promise<number | undefined> {
  const pdf = await PDFDocument.load(bytes);
  const outlines = pdf.catalog.lookupMaybe(PDFName.of("Outlines"), PDFDict);
  return outlines ? (outlines.get(PDFName.of("Count")) as PDFNumber).asNumber() : undefined;
}

/** The drawing operators of a page, its content streams decoded. */
async function pageContent(bytes: Uint8Array, pageIndex: number): Promise<string> {
  const pdf = await PDFDocument.load(bytes);
  const contents = pdf.getPage(pageIndex).node.Contents();
  const streams = contents instanceof PDFArray ? contents.asArray().map((ref) => pdf.context.lookup(ref)) : [contents];
  const decoder = new TextDecoder("latin1");
  return streams.map((stream) => (stream instanceof PDFRawStream ? decoder.decode(decodePDFRawStream(stream).decode()) : "")).join("\n");
}

async function annotations(bytes: Uint8Array, pageIndex: number): Promise<PDFDict[]> {
  const pdf = await PDFDocument.load(bytes);
  const page = pdf.getPage(pageIndex);
  const annots = page.node.lookupMaybe(PDFName.of("Annots"), PDFArray);
  return annots ? annots.asArray().map((ref) => pdf.context.lookup(ref) as PDFDict) : [];
}

describe("the fixture document", () => {
  let bytes: Uint8Array;
  let warnings: string[] | undefined;
  let report: PdfReport;

  beforeAll(async () => {
    ({ bytes, warnings } = await producePdf(fixtureDocument(), { loadFonts }));
    report = inspectAll(bytes);
  });

  it("is a valid A4 file with title, producer and three fully embedded Inter fonts", () => {
    expect(report.qpdf).toContain("No syntax or stream encoding errors");
    expect(report.info).toMatch(/^Title:\s+Zellatmung – Lernzettel für die Prüfung$/m);
    expect(report.info).toMatch(/^Producer:\s+Tavik$/m);
    expect(report.info).toMatch(/^Author:\s+Tavik$/m);
    const fonts = report.fonts.trim().split("\n").slice(2);
    expect(fonts).toHaveLength(3);
    for (const name of ["Inter-Regular", "Inter-Medium", "Inter-SemiBold"]) {
      expect(fonts.some((row) => new RegExp(`^${name}\\S*\\s+CID TrueType\\s+Identity-H\\s+yes\\s+no\\s+yes\\s`).test(row))).toBe(true);
    }
    expect(warnings).toBeUndefined();
  });

  it("turns only the wide table's page to landscape and states its page count", () => {
    const sizes = pageSizes(report);
    const pages = Number(/^Pages:\s+(\d+)/m.exec(report.info)![1]);
    expect(sizes).toHaveLength(pages);
    const landscape = sizes.flatMap((size, index) => (size === "841.89 x 595.28" ? [index] : []));
    expect(landscape).toHaveLength(1);
    expect(sizes.filter((size) => size === "595.28 x 841.89")).toHaveLength(pages - 1);
    const wideTablePage = report.pageTexts[landscape[0]!]!;
    expect(wideTablePage).toContain("Messreihen im Querformat");
    expect(wideTablePage).not.toContain("Karteikarten");
    // The facts row: "Seiten" above the final count.
    expect(report.pageTexts[0]).toMatch(new RegExp(`Seiten[\\s\\S]*\\b${pages}\\b`));
    expect(report.pageTexts.at(-1)).toMatch(new RegExp(`\\b${pages}\\s*/\\s*${pages}\\b`));
  });

  it("extracts umlauts, citations and table numbers exactly", () => {
    const text = report.text;
    expect(text).toContain("Grüße aus der Biologie");
    expect(text).toContain("Maß und");
    expect(text).toContain("2,3"); // the raised citation run of «[S2] [S3]»
    expect(text).not.toContain("[S2]");
    for (const number of ["12,5", "7,25", "22,75", "Summe", "38", "34"]) expect(text).toContain(number);
    expect(text).toContain("„Die Zellatmung findet in den Mitochondrien statt.“");
  });

  it("has a contents list with page numbers and links, and an outline", async () => {
    const first = report.pageTexts[0]!;
    expect(first).toContain("Inhalt");
    const links = await annotations(bytes, 0);
    const internal = links.filter((link) => link.has(PDFName.of("Dest")));
    expect(internal).toHaveLength(5);
    expect(await outlineCount(bytes)).toBe(5 + 1); // five sections and the sources
    const last = await annotations(bytes, report.pageTexts.findIndex((page) => page.includes("Wikipedia")));
    const uri = last.map((link) => (link.lookup(PDFName.of("A"), PDFDict).get(PDFName.of("URI")) ?? "").toString());
    expect(uri).toContain("(https://de.wikipedia.org/wiki/Zellatmung)");
  });
});

describe("layout rules", () => {
  let fonts: Awaited<ReturnType<typeof embedInter>>;
  let pdf: PDFDocument;
  beforeAll(async () => {
    pdf = await PDFDocument.create();
    fonts = await embedInter(pdf);
  });

  it("sets a short title at 33 pt and a long one at the first size that needs two lines", () => {
    const typesetter = new Typesetter(pdf, fonts, documentOf("Text."), 1);
    expect(typesetter.titleLines("Dreißig Zeichen langer Titel", 442).size).toBe(33);
    const long = typesetter.titleLines("Eine ausführliche Einführung in die Grundlagen der organischen Chemie für Studierende", 442);
    expect(long.size).toBeLessThan(33);
    expect(long.lines.length).toBeLessThanOrEqual(2);
  });

  it.each([
    [4, false],
    [5, true],
  ])("with %d sections numbers them; contents only from five", async (count, contents) => {
    const markdown = Array.from({ length: count }, (_, i) => `## Abschnitt ${i + 1}\n\nText des Abschnitts.`).join("\n\n");
    const { bytes } = await producePdf(documentOf(markdown), { loadFonts });
    const report = inspectAll(bytes);
    expect(report.pageTexts[0]!.includes("Inhalt")).toBe(contents);
    expect(report.text).toContain("04");
  });

  it("keeps a table of 8 narrow columns portrait and turns back after a wide one", async () => {
    const narrow = `| a | b | c | d | e | f | g | h |\n|---|---|---|---|---|---|---|---|\n| 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 |`;
    const wideCell = "Durchschnittstemperaturmessungsreihe";
    const wide = `| ${Array(8).fill("Kopf").join(" | ")} |\n|${Array(8).fill("---").join("|")}|\n| ${Array(8).fill(wideCell).join(" | ")} |`;
    const markdown = `## Schmal\n\n${narrow}\n\n## Breit\n\n${wide}\n\n## Danach\n\nWieder hochkant.`;
    const { bytes } = await producePdf(documentOf(markdown), { loadFonts });
    const report = inspectAll(bytes);
    expect(pageSizes(report)).toEqual(["595.28 x 841.89", "841.89 x 595.28", "595.28 x 841.89"]);
    expect(report.pageTexts[0]).toContain("Schmal");
    expect(report.pageTexts[1]).toContain("Breit");
    expect(report.pageTexts[2]).toContain("Wieder hochkant");
  });

  it("fails on the 501st page", async () => {
    const document = documentOf("");
    document.blocks = Array.from({ length: 501 }, (_, i) => [
      { type: "paragraph" as const, text: `Seite ${i + 1}` },
      { type: "pageBreak" as const },
    ]).flat();
    await expect(producePdf(document, { loadFonts })).rejects.toMatchObject({
      texts: { de: "Der PDF-Export überschreitet 500 Seiten.", en: "The PDF export exceeds 500 pages." },
    });
  });

  it("reports a font that cannot be loaded", async () => {
    const failing = async () => {
      throw new Error("404");
    };
    await expect(producePdf(documentOf("Text."), { loadFonts: failing })).rejects.toMatchObject({
      texts: { de: "Die lokale PDF-Schrift konnte nicht geladen werden." },
    });
  });

  // Marks as answers write them: a range, a list, and a mark that names none of the document's sources.
  it("raises a number for every source a range or list names, lists each source, and leaves out a mark naming none", async () => {
    const document = documentOf("Es wird wärmer [S1–3].\n\nDie Werte sind gleich [S2, S4].\n\nDas steht nirgends [S9].\n\n- Trend [S1-2]");
    document.sourceRefs = ["Skript.pdf", "Notizen.md", "Folien.pdf", "Artikel.pdf"].map((name, index) => ({
      contextId: "0f8fad5b-d9cb-469f-a165-70867728950e",
      hash: "h",
      label: `S${index + 1} · ${name}`,
      quote: "Ein belegter Satz.",
    }));
    const text = inspectPdf((await producePdf(document, { loadFonts })).bytes).text;
    // pdftotext puts a raised run on a line of its own.
    const lines = text.split("\n").map((line) => line.trim());
    for (const line of ["Es wird wärmer", "1,2,3", "Die Werte sind gleich", "2,4", "Das steht nirgends.", "Trend", "1,2"]) {
      expect(lines, line).toContain(line);
    }
    expect(text).not.toContain("[S");
    expect(lines).not.toContain("9");
    expect(text).toMatch(/01\s+Skript\.pdf[\s\S]*02\s+Notizen\.md[\s\S]*03\s+Folien\.pdf[\s\S]*04\s+Artikel\.pdf/);
  });

  it("shows a title with Markdown characters literally in the title block and in the furniture", async () => {
    const { bytes } = await producePdf(documentOf("Text.", "C++ *Zeiger* und __Felder__"), { loadFonts });
    const page = inspectPdf(bytes).pageTexts[0]!;
    expect(page.match(/\*Zeiger\*/g)).toHaveLength(2);
    expect(page.match(/__Felder__/g)).toHaveLength(2);
  });

  it("gives a summary row its panel also in a table of one column", async () => {
    // The panel colour #F4F4F5 as pdf-lib writes a fill colour; nothing else on these pages uses it.
    const panel = /0\.95686\d* 0\.95686\d* 0\.96078\d* rg/;
    const withFirstCell = async (first: string) => {
      const document = documentOf("");
      document.blocks = [{ type: "table", headers: ["Wert"], rows: [["3"], ["4"], [first]] }];
      return pageContent((await producePdf(document, { loadFonts })).bytes, 0);
    };
    expect(await withFirstCell("Summe 7")).toMatch(panel);
    expect(await withFirstCell("Weitere 7")).not.toMatch(panel);
  });

  it("lays out the hostile document into a valid file with the placeholder warning", async () => {
    const { bytes, warnings } = await producePdf(hostileDocument(), { loadFonts });
    const report = inspectPdf(bytes);
    expect(report.qpdf).toContain("No syntax or stream encoding errors");
    expect(warnings).toEqual([expect.stringMatching(/^Einige Zeichen kann die PDF-Schrift nicht darstellen \(ש ל ו ם ע م\)/)]);
    expect(report.text).toContain("Absatz 5000: Ein kurzer Satz mit Inhalt.");
    expect(report.text).not.toContain("👨");
    const annots = (await PDFDocument.load(bytes)).getPages().flatMap((page) => page.node.lookupMaybe(PDFName.of("Annots"), PDFArray)?.asArray() ?? []);
    expect(annots.length).toBeGreaterThan(0); // only the https link; the javascript: target stays text
  });
});

describe("squeeze attempts", () => {
  const result = (pages: number, lastHeight: number, gaps: number): PdfLayoutResult => ({
    pages,
    lastHeight,
    lastFill: lastHeight / 715.89,
    gaps,
    warnings: [],
  });

  it.each([
    ["a one-page document is laid out once", [result(1, 100, 50)], [1], 1],
    ["a full last page is kept", [result(3, 400, 900)], [1], 1],
    ["two lines on the last page: 0.8 saves the page", [result(3, 31, 900), result(2, 700, 900)], [1, 0.8], 0.8],
    ["0.8 does not, 0.62 does", [result(3, 100, 600), result(3, 20, 600), result(2, 700, 600)], [1, 0.8, 0.62], 0.62],
    ["gaps too small for 0.8 are skipped", [result(3, 100, 300), result(2, 700, 300)], [1, 0.62], 0.62],
    ["no attempt saves a page: the first is kept", [result(3, 100, 900), result(3, 60, 900), result(3, 30, 900)], [1, 0.8, 0.62], 1],
  ])("%s", async (_, results, factors, kept) => {
    const tried: number[] = [];
    const chosen = await squeezedLayout(async (squeeze) => {
      tried.push(squeeze);
      return { squeeze, result: results[tried.length - 1]! };
    });
    expect(tried).toEqual(factors);
    expect(chosen.squeeze).toBe(kept);
  });

  it("saves a nearly empty last page in a real layout", async () => {
    const filler = (n: number) => Array.from({ length: n }, (_, i) => `## Teil ${i + 1}\n\nEin Absatz mit etwas Text, der eine Zeile füllt.`).join("\n\n");
    let count = 10;
    let probe: PdfLayoutResult;
    // Grow the document until the last page holds only a little.
    for (;;) {
      const pdf = await PDFDocument.create();
      probe = layoutPdf(pdf, await embedInter(pdf), documentOf(filler(count)));
      if (probe.pages >= 2 && probe.lastFill <= 0.2) break;
      count += 1;
    }
    const { bytes } = await producePdf(documentOf(filler(count)), { loadFonts });
    expect(Number(/^Pages:\s+(\d+)/m.exec(inspectPdf(bytes).info)![1])).toBe(probe.pages - 1);
  });
});
