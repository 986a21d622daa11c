// PDF files for the end-to-end tests, made the way a student's files come about: a three-page German and English
// document printed to PDF by LibreOffice Writer, its scan (pages rasterised at 150 dpi, page 2 stored as
// JPEG 2000, wrapped into a PDF by img2pdf), a password-protected copy (qpdf), a 501-page file and a damaged one.
// `pdftotext` gives the reference text of each page.

import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
const DIST = fileURLToPath(new URL("../../../dist/", import.meta.url));

// The built chunk of a module the page loads on demand, from the build's manifest.
export function builtChunk(source: string): string {
  const manifest = JSON.parse(readFileSync(join(DIST, ".vite", "manifest.json"), "utf8")) as Record<string, { file: string }>;
  const entry = manifest[source];
  if (!entry) throw new Error(`${source} is not in the build manifest`);
  return `/${entry.file}`;
}

const PAGES = [
  [
    "Lernplan für die Prüfungswoche",
    "Die Zellbiologie beschreibt den Aufbau der Zelle. Mitochondrien erzeugen Energie, während Ribosomen Proteine herstellen. " +
      "Der Zellkern enthält die Erbinformation und steuert die Teilung. Wer diese Grundlagen sicher beherrscht, versteht auch " +
      "die Vorgänge bei der Fotosynthese und der Atmung deutlich besser.",
    "Wiederhole jeden Abschnitt am nächsten Tag und schreibe drei Fragen dazu auf. Übungsaufgaben helfen, Lücken früh zu erkennen.",
  ],
  [
    "Reading notes on climate history",
    "Glaciers advanced and retreated many times during the last million years. Ice cores from Greenland preserve tiny bubbles " +
      "of ancient air, which allow researchers to measure carbon dioxide in past atmospheres. Ocean sediments tell a similar " +
      "story through the shells of small organisms.",
    "Compare both records carefully and note where they agree, where they differ, and which questions remain open for the seminar.",
  ],
  [
    "Zusammenfassung und nächste Schritte",
    "Die wichtigsten Begriffe stehen am Rand des Skripts. Bis Freitag sollen alle Kapitel gelesen und die Tabellen ergänzt sein. " +
      "Im Tutorium besprechen wir offene Fragen und vergleichen unsere Antworten mit den Lösungen des Lehrstuhls.",
    "Finally, collect the sources in one folder and write a short summary of each chapter in plain English.",
  ],
];

function escapeXml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// A flat OpenDocument text with one heading and two paragraphs a page, each page after a page break.
function flatOdt(): string {
  const body = PAGES.map(([title, ...paragraphs], index) =>
    [
      `<text:p text:style-name="${index === 0 ? "Title" : "TitleBreak"}">${escapeXml(title!)}</text:p>`,
      ...paragraphs.map((p) => `<text:p text:style-name="Body">${escapeXml(p)}</text:p>`),
    ].join(""),
  ).join("");
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="Title" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.4cm"/><style:text-properties fo:font-size="18pt" fo:font-weight="bold" style:font-name="Liberation Sans"/></style:style>
<style:style style:name="TitleBreak" style:family="paragraph"><style:paragraph-properties fo:break-before="page" fo:margin-bottom="0.4cm"/><style:text-properties fo:font-size="18pt" fo:font-weight="bold" style:font-name="Liberation Sans"/></style:style>
<style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="12pt" style:font-name="Liberation Serif"/></style:style>
</office:automatic-styles>
<office:body><office:text>${body}</office:text></office:body>
</office:document>
`;
}

export interface PdfFixtures {
  text: string;
  scan: string;
  locked: string;
  manyPages: string;
  damaged: string;
  notPdf: string;
  // pdftotext's words of each page of the text PDF.
  referencePages: string[];
}

export async function makePdfFixtures(dir: string): Promise<PdfFixtures> {
  const source = join(dir, "notes.fodt");
  await writeFile(source, flatOdt());
  await run("soffice", ["--headless", "--norestore", `-env:UserInstallation=file://${join(dir, "office-profile")}`,
    "--convert-to", "pdf", "--outdir", dir, source], { timeout: 120_000 });
  const text = join(dir, "notes.pdf");

  await run("pdftoppm", ["-r", "150", "-png", text, join(dir, "scan")]);
  await run("opj_compress", ["-i", join(dir, "scan-2.png"), "-o", join(dir, "scan-2.jp2")]);
  const scan = join(dir, "scan.pdf");
  await run("img2pdf", [join(dir, "scan-1.png"), join(dir, "scan-2.jp2"), join(dir, "scan-3.png"), "-o", scan]);

  const locked = join(dir, "locked.pdf");
  await run("qpdf", ["--encrypt", "lesen", "besitzer", "256", "--", text, locked]);

  const manyPages = join(dir, "many.pdf");
  await run("qpdf", ["--empty", "--pages", ...Array.from({ length: 501 }, () => [text, "1"]).flat(), "--", manyPages]);

  // The body after the header overwritten: no object, no cross-reference table and no trailer can be found.
  const damaged = join(dir, "damaged.pdf");
  const original = await readFile(text);
  const broken = Buffer.from(original);
  broken.fill(0x20, 16);
  await writeFile(damaged, broken);

  const notPdf = join(dir, "notes.txt");
  await writeFile(notPdf, PAGES.flat().join("\n"));

  const referencePages: string[] = [];
  for (let page = 1; page <= PAGES.length; page += 1) {
    const { stdout } = await run("pdftotext", ["-f", String(page), "-l", String(page), "-enc", "UTF-8", text, "-"]);
    referencePages.push(stdout);
  }
  return { text, scan, locked, manyPages, damaged, notPdf, referencePages };
}

export function words(text: string): string[] {
  return text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
}

// The share of the reference's words (counted with repetition) that the text also holds.
export function wordShare(reference: string, text: string): number {
  const have = new Map<string, number>();
  for (const w of words(text)) have.set(w, (have.get(w) ?? 0) + 1);
  const wanted = words(reference);
  let found = 0;
  for (const w of wanted) {
    const left = have.get(w) ?? 0;
    if (left > 0) {
      found += 1;
      have.set(w, left - 1);
    }
  }
  return wanted.length === 0 ? 1 : found / wanted.length;
}
