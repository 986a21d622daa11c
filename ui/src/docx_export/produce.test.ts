import { strFromU8, unzipSync } from "fflate";
import { afterEach, beforeAll, describe, expect, it } from "vitest";

import { createDocument } from "../documents/create";
import { setInterfaceLanguageSource } from "../documents/language";
import type { TavikDocument } from "../documents/model";
import { answerDocumentMessage } from "../document_worker/operations";
import { python, READ_DOCX, withFile } from "../xlsx_export/testing/readers";
import { produceDocx } from "./produce";
import { fixtureDocument, interFiles } from "./testing/fixtures";

interface ReadRun {
  text: string;
  style: string | null;
  bold: boolean | null;
  superscript: boolean | null;
  font: string | null;
}
interface ReadDocx {
  paragraphs: { style: string; text: string; alignment: string; runs: ReadRun[] }[];
  tables: { text: string; runs: ReadRun[]; alignment: string }[][][];
  styles: Record<string, { type: string; name: string | null; bold: boolean | null; size: number | null }>;
  core: { author: string; title: string; comments: string };
  footer: string[];
}

const read = (bytes: Uint8Array) => withFile("d.docx", bytes, (path) => python<ReadDocx>(READ_DOCX, path));
const parts = (bytes: Uint8Array) => {
  const files = unzipSync(bytes);
  return { names: Object.keys(files), text: (name: string) => strFromU8(files[name]!) };
};
const plain = (text: string) => text.replace(/[\u2007\u2008]/g, "");
const withFonts = (withMedium = true) => ({ loadFonts: async () => interFiles(withMedium) });

afterEach(() => setInterfaceLanguageSource(null));

describe("Word export of the fixture document", () => {
  let bytes: Uint8Array;
  let doc: ReadDocx;

  beforeAll(async () => {
    bytes = (await produceDocx(fixtureDocument(), withFonts())).bytes;
    doc = read(bytes);
  });

  it("writes the title block, numbered sections, the sources and the core properties", () => {
    const texts = doc.paragraphs.map((p) => p.text);
    expect(texts[0]).toBe("Tavik");
    // The title keeps its dash on the line of the word before it.
    expect(doc.paragraphs[1]).toMatchObject({ style: "Title", text: "Photosynthese\u00A0– Lernzettel" });
    expect(texts[2]).toBe("Stand\tAbschnitte\tQuellen\tSeiten");
    expect(texts[3]).toMatch(/^13\. Dezember 2026\t3\t2\t/);
    const headings = doc.paragraphs.filter((p) => p.style === "Heading 2").map((p) => p.text);
    expect(headings).toEqual(["Grundlagen", "Messwerte", "Lernkarten", "Quellen"]);
    expect(texts[texts.indexOf("Grundlagen") - 1]).toBe("01");
    expect(texts[texts.indexOf("Quellen") - 1]).not.toBe("04");
    expect(texts).toContain("01\tBiologie Kapitel 3, Seite 12");
    expect(texts).toContain("„Chlorophyll absorbiert rotes und blaues Licht besonders stark.“");
    expect(doc.core).toEqual({ author: "Tavik", title: "Photosynthese – Lernzettel", comments: "Lokal in Tavik erstellt" });
    expect(doc.footer[0]).toMatch(/^Tavik {3}Photosynthese – Lernzettel\t/);
  });

  it("shows citations as superscript numbers, a comma between neighbours", () => {
    const paragraph = doc.paragraphs.find((p) => p.text.startsWith("Chlorophyll absorbiert"))!;
    expect(paragraph.runs.filter((r) => r.superscript).map((r) => r.text)).toEqual(["1", "1", ",2"]);
    expect(paragraph.text).not.toContain("[S");
  });

  it("sets tables with numeric columns, summary rows, key figures and cards", () => {
    const table = doc.tables.find((t) => t[0]![0]!.text === "Pflanze")!;
    expect(table.map((row) => row.map((cell) => plain(cell.text)))).toEqual([
      ["Pflanze", "Menge (g)", "Anteil"],
      ["Mais", "1.250,5", "12,5 %"],
      ["Weizen", "980", "9,8 %"],
      ["Reis", "1.100,25", "11 %"],
      ["Summe", "3.330,75", "33,3 %"],
    ]);
    const mais = table[1]!;
    expect(mais[0]!.alignment).toBe("LEFT (0)");
    expect(mais[0]!.runs[0]!.font).toBe("Inter Medium");
    expect(mais[1]!.alignment).toBe("RIGHT (2)");
    expect(mais[1]!.runs[0]!.style).toBe("Tavik Numbers");
    expect(table[4]!.every((cell) => cell.runs.every((run) => run.bold))).toBe(true);
    expect(parts(bytes).text("word/document.xml")).toMatch(/<w:shd w:fill="F4F4F5"[^>]*\/>(?:(?!<\/w:tc>).)*Summe/);

    const figures = doc.tables.find((t) => t[0]![0]!.text.startsWith("3–6"))!;
    expect(figures[0]!.map((cell) => cell.text.split("\n")[1])).toEqual(["Wirkungsgrad", "Jahresbindung", "Pflanzenarten"]);
    const cards = doc.tables.find((t) => t[0]![0]!.text.startsWith("01"))!;
    expect(cards.map((row) => row.length)).toEqual([2, 2]);
    expect(cards[1]![1]!.text).toBe("");
  });

  it("defines the styles with Inter, Medium headings and tabular figures", () => {
    expect(doc.styles["Heading 1"]).toMatchObject({ name: "Inter Medium", bold: false, size: 23 });
    expect(doc.styles["Heading 2"]).toMatchObject({ name: "Inter Medium", bold: false, size: 19 });
    expect(doc.styles["Heading 3"]).toMatchObject({ name: "Inter", bold: true });
    expect(doc.styles["Tavik Numbers"]!.type).toContain("CHARACTER");
    const styles = parts(bytes).text("word/styles.xml");
    expect(styles).toMatch(/w:styleId="TavikNumbers".*<w14:numForm w14:val="lining"\/><w14:numSpacing w14:val="tabular"\/>/);
    expect(styles).toMatch(/<w:styles [^>]*xmlns:w14="/);
  });

  it("holds each chart as a chart part with its workbook, behind a graphic frame, and no picture", () => {
    const pkg = parts(bytes);
    const charts = pkg.names.filter((name) => /^word\/charts\/chart\d+\.xml$/.test(name)).sort();
    const kinds = charts.map((name) => /<c:(barChart|lineChart|doughnutChart)>/.exec(pkg.text(name))?.[1]);
    expect(kinds).toEqual(["barChart", "barChart", "lineChart", "doughnutChart"]);
    for (const name of charts) {
      const xml = pkg.text(name);
      expect(xml).toContain('<c:externalData r:id="');
      expect(xml).toContain('<c:autoUpdate val="0"/>');
      expect(xml).toMatch(/<c:f>Sheet1!\$A\$2:\$A\$\d<\/c:f>/);
      const rels = pkg.text(name.replace("charts/", "charts/_rels/") + ".rels");
      expect(rels).toMatch(/Target="\.\.\/embeddings\/[^"]+\.xlsx"/);
    }
    expect(pkg.text(charts[0]!)).toContain("<a:t>Menge &amp; &lt;Ertrag&gt;</a:t>");
    expect(pkg.text(charts[0]!)).toMatch(/<c:title><c:tx><c:rich>.*<a:pPr algn="l">.*<c:manualLayout><c:xMode val="edge"\/>/);
    const document = pkg.text("word/document.xml");
    expect(document.match(/<a:graphicData uri="http:\/\/schemas\.openxmlformats\.org\/drawingml\/2006\/chart">/g)).toHaveLength(4);
    expect(document).not.toContain("<pic:pic");
    expect(pkg.names.some((name) => name.startsWith("word/media/"))).toBe(false);
  });

  it("embeds Inter with its bold face and gives every field element a run of its own", () => {
    const pkg = parts(bytes);
    const fonts = pkg.text("word/fontTable.xml");
    expect(fonts).not.toContain("Inter Bold Embedded");
    expect(fonts).toMatch(
      /<w:font w:name="Inter"><w:altName w:val="Arial"\/><w:family w:val="swiss"\/>.*<w:embedRegular [^>]*\/><w:embedBold [^>]*\/><\/w:font>/,
    );
    expect(fonts).toMatch(/<w:font w:name="Inter Medium"><w:altName w:val="Arial"\/><w:family w:val="swiss"\/>/);
    expect(pkg.names.filter((name) => name.endsWith(".odttf"))).toHaveLength(3);
    expect(pkg.text("word/settings.xml").match(/<w:embedTrueTypeFonts\/>/g)).toHaveLength(1);
    for (const name of ["word/document.xml", "word/footer1.xml"]) {
      for (const run of pkg.text(name).match(/<w:r>(?:(?!<\/w:r>).)*<w:fldChar(?:(?!<\/w:r>).)*<\/w:r>/g) ?? []) {
        expect(run.replace(/<w:rPr>.*<\/w:rPr>/, "")).toMatch(/^<w:r><w:fldChar [^>]*\/><\/w:r>$/);
      }
    }
  });
});

describe("Word export", () => {
  const doc = (title: string, markdown: string, extra: Partial<TavikDocument> = {}) => ({ ...createDocument(title, markdown), ...extra });

  it("sets titles and headings in bold Inter without the Medium file, and embeds what it has", async () => {
    const { bytes } = await produceDocx(doc("Bericht", "## Eins\n\nText.\n\n## Zwei\n\nText."), withFonts(false));
    const read = withFile("d.docx", bytes, (path) => python<ReadDocx>(READ_DOCX, path));
    expect(read.styles["Heading 1"]).toMatchObject({ name: "Inter", bold: true });
    expect(read.styles.Title).toMatchObject({ name: "Inter", bold: true });
    const fonts = strFromU8(unzipSync(bytes)["word/fontTable.xml"]!);
    expect(fonts).not.toContain("Inter Medium");
    expect(fonts).toContain("<w:embedBold ");
  });

  // Marks as answers write them: a range, a list, and a mark that names none of the document's sources.
  it("raises a number for every source a range or list names, lists each source, and leaves out a mark naming none", async () => {
    const sourceRefs = ["Skript.pdf", "Notizen.md", "Folien.pdf", "Artikel.pdf"].map((name, index) => ({
      contextId: "0f8fad5b-d9cb-469f-a165-70867728950e",
      hash: "h",
      label: `S${index + 1} · ${name}`,
      quote: "Ein belegter Satz.",
    }));
    const markdown = "Es wird wärmer [S1–3].\n\nDie Werte sind gleich [S2, S4].\n\nDas steht nirgends [S9].\n\n- Trend [S1-2]";
    const { bytes } = await produceDocx(doc("Belege", markdown, { sourceRefs }), withFonts());
    const paragraphs = withFile("d.docx", bytes, (path) => python<ReadDocx>(READ_DOCX, path)).paragraphs;
    const raised = (start: string) => paragraphs.find((p) => p.text.startsWith(start))!.runs.filter((r) => r.superscript).map((r) => r.text);
    expect(raised("Es wird")).toEqual(["1", ",2", ",3"]);
    expect(raised("Die Werte")).toEqual(["2", ",4"]);
    expect(raised("Das steht")).toEqual([]);
    expect(raised("Trend")).toEqual(["1", ",2"]);
    const texts = paragraphs.map((p) => p.text);
    expect(texts.filter((text) => text.includes("[S"))).toEqual([]);
    expect(texts.find((text) => text.startsWith("Das steht"))).toBe("Das steht nirgends.");
    expect(texts.filter((text) => /^0\d\t/.test(text))).toEqual(["01\tSkript.pdf", "02\tNotizen.md", "03\tFolien.pdf", "04\tArtikel.pdf"]);
  });

  it("exports without any font file", async () => {
    const { bytes } = await produceDocx(doc("Bericht", "Text."), { loadFonts: () => Promise.reject(new Error("offline")) });
    const files = unzipSync(bytes);
    expect(Object.keys(files).some((name) => name.endsWith(".odttf"))).toBe(false);
    expect(withFile("d.docx", bytes, (path) => python<ReadDocx>(READ_DOCX, path)).paragraphs[1]!.text).toBe("Bericht");
  });

  it("numbers no sections for one heading, and never the model's own sources heading", async () => {
    setInterfaceLanguageSource(() => "de");
    const one = await produceDocx(doc("Notiz", "## Teil\n\nEin Satz über die Sache."), withFonts());
    const texts = withFile("d.docx", one.bytes, (path) => python<ReadDocx>(READ_DOCX, path)).paragraphs.map((p) => p.text);
    expect(texts[2]).toBe("Stand\tSeiten");
    expect(texts).not.toContain("01");

    const two = await produceDocx(doc("Notiz", "## Teil\n\nSatz.\n\n## Quellen\n\nEin eigener Absatz.\n\n## Rest\n\nSatz."), withFonts());
    const after = withFile("d.docx", two.bytes, (path) => python<ReadDocx>(READ_DOCX, path)).paragraphs.map((p) => p.text);
    expect(after.filter((text) => /^0\d$/.test(text))).toEqual(["01", "02"]);
    expect(after[after.indexOf("Rest") - 1]).toBe("02");
  });

  it("lays out five key figures three per row and a 50-column table across the text width", async () => {
    const items = Array.from({ length: 5 }, (_, i) => ({ label: `K${i + 1}`, value: String(i * 10) }));
    const header = Array.from({ length: 50 }, (_, i) => `Spalte ${i + 1}`);
    const markdown = [
      "```chart\n" + JSON.stringify({ type: "stats", items }) + "\n```",
      `| ${header.join(" | ")} |\n|${" --- |".repeat(50)}\n| ${header.map((_, i) => String(i)).join(" | ")} |`,
    ].join("\n\n");
    const { bytes } = await produceDocx(doc("Breit", markdown), withFonts());
    const read = withFile("d.docx", bytes, (path) => python<ReadDocx>(READ_DOCX, path));
    expect(read.tables[0]!.map((row) => row.length)).toEqual([3, 3]);
    expect(read.tables[1]![0]).toHaveLength(50);
    const grid = /<w:tblGrid>((?:<w:gridCol w:w="\d+"\/>)+)<\/w:tblGrid>/g;
    const document = strFromU8(unzipSync(bytes)["word/document.xml"]!);
    const widths = [...document.matchAll(grid)][1]![1]!.match(/\d+/g)!.map(Number);
    expect(widths).toHaveLength(50);
    expect(widths.reduce((a, b) => a + b, 0)).toBeLessThanOrEqual(9638);
  });

  it("writes markup characters and control characters in texts as valid XML", async () => {
    const markdown = [
      "## A & B < C > D",
      "Text mit \u0001Steuerzeichen\u0008 & <Klammern>.",
      "```chart\n" + JSON.stringify({ type: "bar", title: "Titel & <X>", labels: ["a<b", "c&d"], series: [{ name: "S>1", values: [1, 2] }] }) + "\n```",
      "| Spalte & <1> | Wert |\n|---|---|\n| x\u0007y | 1 |",
    ].join("\n\n");
    const { bytes } = await produceDocx(doc("Titel & <Zeichen>", markdown), withFonts());
    const read = withFile("d.docx", bytes, (path) => python<ReadDocx>(READ_DOCX, path));
    expect(read.paragraphs.map((p) => p.text)).toContain("A & B < C > D");
    expect(read.core.title).toBe("Titel & <Zeichen>");
    const chart = strFromU8(unzipSync(bytes)["word/charts/chart1.xml"]!);
    expect(chart).toContain("<c:v>a&lt;b</c:v>");
  });
});

describe("document export as Word", () => {
  it("is produced by the document worker's export with its name and type", async () => {
    const document = createDocument("Bericht: Q1/Q2?", "## Teil\n\nEin Satz.");
    const answer = await answerDocumentMessage({ operation: "document-export", document, format: "docx", locale: "de" });
    expect(answer.reply).toMatchObject({
      ok: true,
      result: { name: "Bericht Q1Q2.docx", mime: "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
    });
    const bytes = (answer.reply as { result: { bytes: Uint8Array } }).result.bytes;
    expect(strFromU8(unzipSync(bytes)["word/document.xml"]!)).toContain("Ein Satz.");
    expect(answer.transfer).toHaveLength(1);
  });
});
