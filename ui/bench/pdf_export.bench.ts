// The PDF export of a 100-page Markdown document next to the usual command-line road to the same kind of
// file: `pandoc` to DOCX and LibreOffice's `soffice --headless --convert-to pdf`, both timed in the same run
// (LibreOffice's profile is made by one untimed run first). Each side runs three times; the best times are
// compared, and the file sizes are printed beside them. Targets: time at most 1x, size at most 4x.
//
// Run from ui/: npx vite-node bench/pdf_export.bench.ts
import { execFile } from "node:child_process";
import { mkdtemp, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { parseMarkdown } from "../src/documents/markdown_in";
import { producePdf } from "../src/pdf_export/produce";
import { interFile } from "../src/pdf_export/testing/font_files";

const run = promisify(execFile);
const ROUNDS = 3;
const SECTIONS = 55;

const SENTENCES = [
  "Die Zellbiologie beschreibt den Aufbau der Zelle und die Aufgaben ihrer Bestandteile im Stoffwechsel.",
  "Mitochondrien erzeugen den größten Teil des ATP, während Ribosomen nach dem Bauplan der mRNA Proteine herstellen.",
  "Wiederhole jeden Abschnitt am nächsten Tag und schreibe drei Fragen dazu auf, bevor du weiterliest.",
  "Vergleiche beide Messreihen sorgfältig und notiere, wo sie übereinstimmen und wo sie voneinander abweichen.",
  "Die Ergebnisse zeigen einen deutlichen Anstieg der Aktivität, der mit der Temperatur zusammenhängt.",
];

function paragraph(seed: number, sentences: number): string {
  return Array.from({ length: sentences }, (_, i) => SENTENCES[(seed + i) % SENTENCES.length]!).join(" ");
}

// About 100 A4 pages in our layout: sections of prose, a list and a small table.
function longMarkdown(): string {
  const parts: string[] = [];
  for (let section = 0; section < SECTIONS; section += 1) {
    parts.push(`## Abschnitt ${section + 1}: Stoffwechsel und Energie`);
    for (let i = 0; i < 6; i += 1) parts.push(paragraph(section + i, 5));
    parts.push("- Glykolyse im Zytoplasma\n- Citratzyklus im Mitochondrium\n- Atmungskette an der inneren Membran");
    parts.push("| Schritt | ATP | Dauer |\n|---|---|---|\n| Glykolyse | 2 | 12,5 |\n| Citratzyklus | 2 | 3,0 |\n| Atmungskette | 34 | 7,25 |");
    for (let i = 0; i < 3; i += 1) parts.push(paragraph(section * 3 + i, 4));
  }
  return parts.join("\n\n");
}

async function best(once: () => Promise<number>): Promise<number> {
  let fastest = Number.POSITIVE_INFINITY;
  for (let i = 0; i < ROUNDS; i += 1) fastest = Math.min(fastest, await once());
  return fastest;
}

async function timed(action: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await action();
  return performance.now() - start;
}

const dir = await mkdtemp(join(tmpdir(), "tavik-pdf-export-bench-"));
try {
  const markdown = longMarkdown();
  const fonts = { regular: interFile("400Regular"), medium: interFile("500Medium"), semibold: interFile("600SemiBold") };
  const source = join(dir, "long.md");
  await writeFile(source, `# Stoffwechsel – Lernskript\n\n${markdown}\n`);

  let ours: Uint8Array = new Uint8Array();
  const oursMs = await best(() =>
    timed(async () => {
      const document = {
        id: "5b0c8d7e-1f2a-4b3c-8d4e-5f6a7b8c9d0e",
        title: "Stoffwechsel – Lernskript",
        blocks: parseMarkdown(markdown),
        sourceRefs: [],
        createdAt: "2026-12-13T10:00:00.000Z",
        updatedAt: "2026-12-13T10:00:00.000Z",
      };
      ours = (await producePdf(document, { loadFonts: async () => fonts })).bytes;
    }),
  );
  const oursPath = join(dir, "ours.pdf");
  await writeFile(oursPath, ours);

  const profile = `-env:UserInstallation=file://${join(dir, "office-profile")}`;
  const convert = async () => {
    await run("pandoc", ["-f", "markdown", "-t", "docx", "-o", join(dir, "long.docx"), source]);
    await run("soffice", ["--headless", "--norestore", profile, "--convert-to", "pdf", "--outdir", dir, join(dir, "long.docx")], { timeout: 600_000 });
  };
  await convert();
  const peerMs = await best(() => timed(convert));

  const pages = async (path: string) => /Pages:\s+(\d+)/.exec((await run("pdfinfo", [path])).stdout)?.[1] ?? "?";
  const oursSize = ours.length;
  const peerSize = (await stat(join(dir, "long.pdf"))).size;
  console.log(`pages: ours ${await pages(oursPath)}, pandoc + soffice ${await pages(join(dir, "long.pdf"))}`);
  console.log(`PDF export time: ${oursMs.toFixed(0)} ms, pandoc + soffice ${peerMs.toFixed(0)} ms, ratio ${(oursMs / peerMs).toFixed(2)} (target at most 1)`);
  console.log(`PDF size: ${oursSize} bytes, pandoc + soffice ${peerSize} bytes, ratio ${(oursSize / peerSize).toFixed(2)} (target at most 4)`);
} finally {
  await rm(dir, { recursive: true, force: true });
}
