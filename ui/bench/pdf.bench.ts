// PDF text import and local text recognition in Chromium, each next to its command-line peer measured in the
// same run:
// - a 200-page text PDF (about 900 characters a page) through the built PDF import next to `pdftotext`
//   (target: at most 2x);
// - one prepared page (A4 at 144 dpi, as the recognition renders it) recognised by the built module next to
//   `tesseract -l deu+eng --oem 1 --psm 3 --dpi 144` with the same Debian models, one thread each
//   (OMP_THREAD_LIMIT=1; target: at most 1.5x).
// Each side runs three times; the best times are compared.
//
// Run from ui/ after `npm run build`: npx vite-node bench/pdf.bench.ts

import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { builtChunk } from "../e2e/support/pdf_fixtures";
import { productionPolicy } from "../e2e/support/policy";
import { serveDist } from "../e2e/support/static_server";

const run = promisify(execFile);
const ROUNDS = 3;
const PAGES = 200;

const SENTENCES = [
  "Die Zellbiologie beschreibt den Aufbau der Zelle und die Aufgaben ihrer Bestandteile im Stoffwechsel.",
  "Glaciers advanced and retreated many times, and ice cores preserve bubbles of ancient air for research.",
  "Wiederhole jeden Abschnitt am nächsten Tag und schreibe drei Fragen dazu auf, bevor du weiterliest.",
  "Compare both records carefully and note where they agree, where they differ, and what remains open.",
];

function escapeXml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// 200 pages of about 900 characters each, every page after a page break.
function longDocument(): string {
  const pages = Array.from({ length: PAGES }, (_, page) => {
    const sentences = Array.from({ length: 9 }, (_, i) => SENTENCES[(page + i) % SENTENCES.length]!).join(" ");
    return `<text:p text:style-name="${page === 0 ? "Body" : "Break"}">${escapeXml(`Seite ${page + 1}. ${sentences}`)}</text:p>`;
  }).join("");
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="Body" style:family="paragraph"><style:text-properties fo:font-size="11pt"/></style:style>
<style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/><style:text-properties fo:font-size="11pt"/></style:style>
</office:automatic-styles>
<office:body><office:text>${pages}</office:text></office:body>
</office:document>
`;
}

async function best(rounds: number, once: () => Promise<number>): Promise<number> {
  let fastest = Number.POSITIVE_INFINITY;
  for (let i = 0; i < rounds; i += 1) fastest = Math.min(fastest, await once());
  return fastest;
}

async function timed(action: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await action();
  return performance.now() - start;
}

const dir = await mkdtemp(join(tmpdir(), "tavik-pdf-bench-"));
const server = await serveDist(fileURLToPath(new URL("../../dist", import.meta.url)), productionPolicy());
const browser = await chromium.launch({
  executablePath: process.env.TAVIK_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  await writeFile(join(dir, "long.fodt"), longDocument());
  await run("soffice", ["--headless", "--norestore", `-env:UserInstallation=file://${join(dir, "office-profile")}`,
    "--convert-to", "pdf", "--outdir", dir, join(dir, "long.fodt")], { timeout: 300_000 });
  const longPdf = join(dir, "long.pdf");
  // The first page rendered as the recognition prepares it: A4 at 144 dpi (1190 × 1683 pixels).
  await run("pdftoppm", ["-r", "144", "-f", "1", "-l", "1", "-png", "-singlefile", longPdf, join(dir, "page")]);
  const pagePng = join(dir, "page.png");

  const page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  for (const [source, name] of [["src/pdf/import.ts", "pdf"], ["src/pdf/recognition.ts", "ocr"]] as const) {
    await page.evaluate(`import(${JSON.stringify(builtChunk(source))}).then((m) => { (globalThis.__chunks ??= {})[${JSON.stringify(name)}] = m; })`);
  }
  const toPage = async (file: string, name: string) => {
    const base64 = (await readFile(file)).toString("base64");
    await page.evaluate(({ base64, name }) => {
      (globalThis as unknown as Record<string, Uint8Array>)[name] = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    }, { base64, name });
  };
  await toPage(longPdf, "__long");
  await toPage(pagePng, "__page");

  const importMs = await best(ROUNDS, () =>
    page.evaluate(async () => {
      const g = globalThis as unknown as { __chunks: Record<string, any>; __long: Uint8Array };
      const start = performance.now();
      const result = await g.__chunks.pdf.importPdfText(g.__long);
      if (result.pages.length !== 200) throw new Error(`read ${result.pages.length} pages`);
      return performance.now() - start;
    }),
  );
  const pdftotextMs = await best(ROUNDS, () => timed(() => run("pdftotext", ["-enc", "UTF-8", longPdf, join(dir, "long.txt")])));

  const recognizeMs = await best(ROUNDS, () =>
    page.evaluate(async () => {
      const g = globalThis as unknown as { __chunks: Record<string, any>; __page: Uint8Array };
      const start = performance.now();
      const result = await g.__chunks.ocr.recognizeImage(g.__page, "bench-page");
      if (result.text.length < 200) throw new Error("recognised too little text");
      return performance.now() - start;
    }),
  );
  const tesseractMs = await best(ROUNDS, () =>
    timed(() =>
      run("tesseract", [pagePng, join(dir, "page"), "-l", "deu+eng", "--oem", "1", "--psm", "3", "--dpi", "144"], {
        env: { ...process.env, OMP_THREAD_LIMIT: "1" },
      }),
    ),
  );

  const line = (name: string, ours: number, peer: number, peerName: string, target: number) =>
    console.log(
      `${name}: ${ours.toFixed(0)} ms, ${peerName} ${peer.toFixed(0)} ms, ratio ${(ours / peer).toFixed(2)} (target at most ${target})`,
    );
  line("PDF import of 200 pages", importMs, pdftotextMs, "pdftotext", 2);
  line("recognition of one page", recognizeMs, tesseractMs, "tesseract", 1.5);
} finally {
  await browser.close();
  await server.close();
  await rm(dir, { recursive: true, force: true });
}
