// Importing Office files through the document worker in headless Chromium (the production bundle settings
// and content-security policy), next to the command-line converters on the same files:
//   - a 100-page DOCX made by pandoc, next to `pandoc -f docx -t plain` (target: at most 2x);
//   - an XLSX of 200,000 cells (refused by the table-context limit, which binds first) and one of 25,000
//     cells, each next to `soffice --headless --convert-to csv` (target: at most 1.5x).
// Each side runs ROUNDS times; the best time of each is compared.
//
// Run from ui/: npx vite-node bench/document_import.bench.ts
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { build } from "vite";

import { productionPolicy } from "../e2e/support/policy";
import { serveDist } from "../e2e/support/static_server";

const ROUNDS = 3;
const UI_DIR = fileURLToPath(new URL("..", import.meta.url));
const FIXTURES = join(UI_DIR, "e2e", "support", "office_files.py");
const work = mkdtempSync(join(tmpdir(), "tavik-import-bench-"));
const files = join(work, "files");
const out = join(work, "out");
const profile = `file://${join(work, "lo-profile")}`;

function run(command: string, args: string[]): void {
  const result = spawnSync(command, args, { stdio: ["ignore", "pipe", "pipe"], maxBuffer: 64 * 1024 * 1024 });
  if (result.status !== 0) throw new Error(`${command} failed: ${result.stderr?.toString()}`);
}

function best(times: number[]): number {
  return Math.min(...times);
}

function timePeer(command: string, args: string[]): number {
  const times: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = performance.now();
    run(command, args);
    times.push(performance.now() - start);
  }
  return best(times);
}

try {
  console.log("making the files (pandoc, openpyxl) ...");
  run("/usr/bin/python3", [FIXTURES, "bench", files]);

  const dist = join(work, "dist");
  await build({
    configFile: false,
    logLevel: "warn",
    root: join(UI_DIR, "bench", "document_worker"),
    base: "/",
    worker: { format: "es" },
    build: { outDir: dist, emptyOutDir: true },
  });
  const server = await serveDist(dist, productionPolicy());
  const browser = await chromium.launch({ executablePath: process.env.TAVIK_CHROMIUM ?? "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-gpu"] });
  const page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => "timedImport" in window);

  const ours = async (name: string) => {
    const bytes = readFileSync(join(files, name)).toString("base64");
    const times: number[] = [];
    let outcome = "";
    for (let round = 0; round < ROUNDS; round += 1) {
      const result = await page.evaluate(
        ([fileName, data]) => {
          const raw = Uint8Array.from(atob(data!), (c) => c.charCodeAt(0));
          return (window as unknown as { timedImport(n: string, b: Uint8Array): Promise<{ ms: number; ok: boolean; message: string }> }).timedImport(fileName!, raw);
        },
        [name, bytes],
      );
      times.push(result.ms);
      outcome = result.ok ? "imported" : `refused: ${result.message}`;
    }
    return { ms: best(times), outcome };
  };

  // LibreOffice's first start builds its profile; that is not part of a conversion.
  run("soffice", [`-env:UserInstallation=${profile}`, "--headless", "--norestore", "--convert-to", "csv", "--outdir", out, join(files, "Mittel.xlsx")]);

  const rows: [string, string, number, number, number, string][] = [];
  const docx = await ours("Hundert.docx");
  rows.push(["Hundert.docx (100 pages)", "pandoc -t plain", docx.ms, timePeer("pandoc", ["-f", "docx", "-t", "plain", "-o", join(out, "h.txt"), join(files, "Hundert.docx")]), 2, docx.outcome]);
  for (const [name, label] of [["Gross.xlsx", "Gross.xlsx (200,000 cells)"], ["Mittel.xlsx", "Mittel.xlsx (25,000 cells)"]] as const) {
    const result = await ours(name);
    const peer = timePeer("soffice", [`-env:UserInstallation=${profile}`, "--headless", "--norestore", "--convert-to", "csv", "--outdir", out, join(files, name)]);
    rows.push([label, "soffice --convert-to csv", result.ms, peer, 1.5, result.outcome]);
  }
  await browser.close();
  await server.close();

  console.log(`\nbest of ${ROUNDS} rounds each`);
  for (const [file, peerName, mine, peer, target, outcome] of rows) {
    const ratio = mine / peer;
    console.log(
      `${file.padEnd(28)} worker ${mine.toFixed(0).padStart(6)} ms   ${peerName} ${peer.toFixed(0).padStart(6)} ms   ratio ${ratio.toFixed(2)} (target <= ${target}) ${ratio <= target ? "ok" : "MISSED"}   ${outcome}`,
    );
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
