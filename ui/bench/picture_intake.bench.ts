// Twelve distinct 24-megapixel JPEG photos added as sources in Chromium (the built pages in the browser
// preview, through the file input into `addFileSources`) until the workspace holding all twelve is stored,
// next to ImageMagick doing the same picture work on the same files: `convert -resize 2400x2400 -quality 90`
// plus `sha256sum` of each result. Prints both times and their ratio (target: at most 1.5).
//
// Run from ui/ after `npm run build`: npx vite-node bench/picture_intake.bench.ts
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { productionPolicy } from "../e2e/support/policy";
import { serveDist } from "../e2e/support/static_server";

const COUNT = 12;
const WIDTH = 6000;
const HEIGHT = 4000;
const DIST_DIR = fileURLToPath(new URL("../../dist/", import.meta.url));
const CHROMIUM = process.env.TAVIK_CHROMIUM ?? "/usr/bin/chromium";

function seconds(start: bigint): number {
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// Distinct photos: a gradient of its own colours with noise, so that every file decodes as a real photo would.
function makePhotos(dir: string): string[] {
  const files: string[] = [];
  for (let i = 0; i < COUNT; i += 1) {
    const file = join(dir, `photo-${String(i + 1).padStart(2, "0")}.jpg`);
    const from = `#${(0x204080 + i * 0x0a0b07).toString(16).slice(-6)}`;
    const to = `#${(0xf0c060 - i * 0x070a0b).toString(16).slice(-6)}`;
    execFileSync("convert", ["-seed", String(i + 1), "-size", `${WIDTH}x${HEIGHT}`, `gradient:${from}-${to}`, "-attenuate", "0.2", "+noise", "Gaussian", "-quality", "90", file]);
    files.push(file);
  }
  return files;
}

function peer(files: string[], dir: string): number {
  const start = process.hrtime.bigint();
  for (const [index, file] of files.entries()) {
    const out = join(dir, `peer-${index}.jpg`);
    execFileSync("convert", [file, "-resize", "2400x2400", "-quality", "90", out]);
    execFileSync("sha256sum", [out]);
  }
  return seconds(start);
}

async function ours(files: string[]): Promise<number> {
  const server = await serveDist(DIST_DIR, productionPolicy());
  const profile = await mkdtemp(join(tmpdir(), "tavik-bench-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    viewport: { width: 1080, height: 760 },
  });
  try {
    const page = await context.newPage();
    await page.goto(`${server.origin}/?window=workspace`);
    await page.getByTestId("view-home").waitFor();
    const start = process.hrtime.bigint();
    await page.getByTestId("file-input").setInputFiles(files);
    // Stored: the preview's database holds a workspace with all twelve pictures.
    const storedCount = () =>
      page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const open = indexedDB.open("tavik-local-preview", 1);
            open.onupgradeneeded = () => open.result.createObjectStore("workspace");
            open.onsuccess = () => {
              const get = open.result.transaction("workspace").objectStore("workspace").get("current");
              get.onsuccess = () => {
                open.result.close();
                const text = typeof get.result === "string" ? get.result : "";
                let found = 0;
                for (let at = text.indexOf('"kind":"snapshot"'); at >= 0; at = text.indexOf('"kind":"snapshot"', at + 1)) found += 1;
                resolve(found);
              };
              get.onerror = () => resolve(0);
            };
            open.onerror = () => resolve(0);
          }),
      );
    const deadline = Date.now() + 600_000;
    while ((await storedCount()) !== COUNT) {
      if (Date.now() > deadline) throw new Error("The pictures were not stored within 10 minutes.");
      if ((await page.getByRole("alert").count()) > 0) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const elapsed = seconds(start);
    const problem = await page.getByRole("alert").count();
    if (problem > 0) throw new Error(`The page showed an error: ${await page.getByRole("alert").textContent()}`);
    // What was stored: every picture re-encoded as a JPEG.
    const stored = await page.evaluate(
      () =>
        new Promise<number[]>((resolve) => {
          const open = indexedDB.open("tavik-local-preview", 1);
          open.onsuccess = () => {
            const get = open.result.transaction("workspace").objectStore("workspace").get("current");
            get.onsuccess = () => {
              open.result.close();
              const record = JSON.parse(String(get.result)) as { sources: Array<{ snapshot: { data: string } }> };
              resolve(record.sources.map(({ snapshot }) => (atob(snapshot.data.slice(0, 4)).charCodeAt(0) === 0xff ? atob(snapshot.data).length : -1)));
            };
          };
        }),
    );
    if (stored.length !== COUNT || stored.some((size) => size < 0)) throw new Error("Not every picture was stored as a JPEG.");
    console.log(`stored JPEGs: ${(stored.reduce((a, b) => a + b, 0) / COUNT / 1e6).toFixed(2)} MB each on average`);
    return elapsed;
  } finally {
    await context.close();
    await server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
  if (!existsSync(join(DIST_DIR, "index.html"))) throw new Error(`No built pages in ${DIST_DIR}: run "npm run build" in ui/ first.`);
  const dir = await mkdtemp(join(tmpdir(), "tavik-photos-"));
  try {
    const files = makePhotos(dir);
    const sizes = await Promise.all(files.map(async (file) => (await stat(file)).size));
    console.log(`${COUNT} photos of ${WIDTH} x ${HEIGHT} pixels, ${(sizes.reduce((a, b) => a + b, 0) / COUNT / 1e6).toFixed(1)} MB each on average`);
    // Both once to warm the file cache and the browser, then measured.
    peer(files.slice(0, 1), dir);
    const peerTime = peer(files, dir);
    const ourTime = await ours(files);
    console.log(`convert -resize 2400x2400 -quality 90 + sha256sum: ${peerTime.toFixed(2)} s`);
    console.log(`addFileSources in Chromium until stored:           ${ourTime.toFixed(2)} s`);
    console.log(`ratio: ${(ourTime / peerTime).toFixed(2)} (target: at most 1.5)`);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

await main();
