// Renders the mascot's still pictures (tavik-static, tavik-head-96) into src/mascot/assets. The outputs are
// committed; run this again only when the mascot's look changes: `npx vite-node build_tools/mascot_stills/render.ts`.
// Needs Debian's chromium (software WebGL).
import { Buffer } from "node:buffer";
import { writeFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { createServer } from "vite";

const HERE = fileURLToPath(new URL(".", import.meta.url));
const ASSETS = fileURLToPath(new URL("../../src/mascot/assets/", import.meta.url));

const server = await createServer({ root: HERE, configFile: false, logLevel: "error", server: { port: 0, host: "127.0.0.1" } });
await server.listen();
const address = server.resolvedUrls?.local[0];
if (!address) throw new Error("no address");
const browser = await chromium.launch({
  executablePath: process.env.TAVIK_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});
try {
  const page = await browser.newPage({ deviceScaleFactor: 1 });
  page.on("console", (message) => console.log(message.text()));
  await page.goto(`${address}index.html`, { waitUntil: "commit" });
  await page.waitForFunction(() => (window as unknown as { stills?: object }).stills !== undefined, undefined, { timeout: 300_000 });
  const stills = await page.evaluate(() => (window as unknown as { stills: Record<string, string> }).stills);
  for (const [id, name] of [
    ["still", "tavik-static.png"],
    ["head", "tavik-head-96.png"],
  ] as const) {
    const data = stills[id];
    if (!data) throw new Error(`no picture ${id}`);
    await writeFile(`${ASSETS}${name}`, Buffer.from(data.replace(/^data:image\/png;base64,/, ""), "base64"));
  }
} finally {
  await browser.close();
  await server.close();
}
