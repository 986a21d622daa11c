// The drawn mascot's cost, each case in a fresh headless Chromium (WebGL through its software renderer) on the
// mascot test page, measured in one run:
// - the CPU time of the browser's whole process tree over 30 s with the mascot at 210 pixels at rest (idle, calm:
//   measured from 12 s after the last change), in `thinking`, and with the energy saver, each next to the same
//   page with no mascot (target: the energy saver within 1.1x of the idle page);
// - the frames per second drawn in those 30 s next to the frame limiter's rate (target at rest: at most 12), and
//   what the mascot shows then: drawn (`3d`) or, once its frames went over the frame budget of 33 ms as software
//   WebGL's do, its still picture (`static`), with the frames it drew before;
// - the time of one frame of the bar's mascot (widget quality, 300×178, waited for until a pixel of it can be read
//   back) in `thinking`, median and 95th percentile of 150 frames, next to the 33 ms interval of 30 frames per
//   second (target: the 95th percentile below the interval).
//
// Run from ui/: npx vite-node bench/mascot.bench.ts

import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { createServer } from "vite";

const GALLERY = fileURLToPath(new URL("../e2e/mascot_gallery/", import.meta.url));
const CHROMIUM = process.env.TAVIK_CHROMIUM ?? "/usr/bin/chromium";
const ARGS = ["--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"];
const MEASURE_S = 30;
const SETTLE_S = 12;
const INTERVAL_MS = 1000 / 30;
const TICKS = 100; // USER_HZ on Linux

// CPU seconds (user + system) of a process and all its descendants, from /proc.
function treeCpuSeconds(root: number): number {
  const parents = new Map<number, number>();
  const cpu = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
      cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / TICKS);
    } catch {
      // The process ended meanwhile.
    }
  }
  const inTree = (pid: number): boolean => {
    for (let current: number | undefined = pid; current !== undefined && current > 1; current = parents.get(current)) {
      if (current === root) return true;
    }
    return false;
  };
  let total = 0;
  for (const [pid, seconds] of cpu) if (inTree(pid)) total += seconds;
  return total;
}

const percentile = (values: number[], share: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))] ?? NaN;
};

interface Case {
  name: string;
  props: object | null;
}

const server = await createServer({
  root: GALLERY,
  configFile: false,
  logLevel: "error",
  optimizeDeps: { noDiscovery: true, include: ["react", "react-dom/client", "react/jsx-runtime", "react/jsx-dev-runtime", "three", "@react-three/fiber"] },
  server: { port: 0, host: "127.0.0.1", hmr: false, watch: null },
});
await server.listen();
const address = `${server.resolvedUrls?.local[0] ?? ""}index.html`;

async function inFreshBrowser<T>(run: (page: import("playwright-core").Page, pid: number) => Promise<T>): Promise<T> {
  const browserServer = await chromium.launchServer({ executablePath: CHROMIUM, args: ARGS });
  const browser = await chromium.connect(browserServer.wsEndpoint());
  try {
    const page = await browser.newPage({ viewport: { width: 640, height: 480 }, deviceScaleFactor: 1 });
    page.setDefaultTimeout(300_000);
    await page.addInitScript({ content: "window.__TAVIK_MASCOT_TEST__ = { frames: 0 };" });
    await page.goto(address, { timeout: 300_000 });
    await page.waitForFunction(() => "gallery" in window);
    return await run(page, browserServer.process().pid ?? 0);
  } finally {
    await browser.close();
    await browserServer.close();
  }
}

const frames = (page: import("playwright-core").Page) => page.evaluate(() => (window as unknown as { __TAVIK_MASCOT_TEST__: { frames: number } }).__TAVIK_MASCOT_TEST__.frames);

async function measure({ name, props }: Case) {
  return inFreshBrowser(async (page, pid) => {
    if (props) {
      await page.evaluate((value) => (window as unknown as { gallery: { avatar(props: object): void } }).gallery.avatar(value), props);
    }
    await page.waitForTimeout(SETTLE_S * 1000);
    const cpuBefore = treeCpuSeconds(pid);
    const framesBefore = await frames(page);
    await page.waitForTimeout(MEASURE_S * 1000);
    const cpu = treeCpuSeconds(pid) - cpuBefore;
    const fps = ((await frames(page)) - framesBefore) / MEASURE_S;
    const shown = await page.evaluate(() => document.querySelector("[data-avatar-renderer]")?.getAttribute("data-avatar-renderer") ?? "none");
    return { name, cpu, fps, shown, framesBefore };
  });
}

try {
  const cases: Case[] = [
    { name: "idle page (no mascot)", props: null },
    { name: "mascot at rest (idle)", props: { state: "idle", size: 210, shadow: true, followPointer: true } },
    { name: "mascot thinking", props: { state: "thinking", size: 210, shadow: true, followPointer: true } },
    { name: "mascot, energy saver", props: { state: "idle", size: 210, shadow: true, followPointer: true, energySaver: true } },
  ];
  const results = [];
  for (const entry of cases) results.push(await measure(entry));
  const idle = results[0]!.cpu;
  console.log(`CPU time of the browser over ${MEASURE_S} s (after ${SETTLE_S} s), next to the idle page:`);
  for (const { name, cpu, fps, shown, framesBefore } of results) {
    console.log(
      `  ${name.padEnd(24)} ${cpu.toFixed(2).padStart(7)} s   ratio ${(cpu / idle).toFixed(2)}   ${fps.toFixed(1)} frames/s   shown: ${shown} (${framesBefore} frames drawn before)`,
    );
  }
  console.log(`load average: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  const saver = results[3]!.cpu / idle;
  console.log(`energy saver: ${saver.toFixed(2)}x the idle page (target: at most 1.1x) ${saver <= 1.1 ? "MET" : "NOT MET"}`);
  const rest = results[1]!.fps;
  console.log(`at rest: ${rest.toFixed(1)} frames/s next to the limiter's calm rate of 12 (target: at most 12) ${rest <= 12 ? "MET" : "NOT MET"}`);
  console.log(`thinking: ${results[2]!.fps.toFixed(1)} frames/s next to the limiter's busy rate of 30`);

  const times = await inFreshBrowser((page) =>
    page.evaluate(() => (window as unknown as { gallery: { timeFrames(state: string, count: number): number[] } }).gallery.timeFrames("thinking", 150)),
  );
  const median = percentile(times, 0.5);
  const p95 = percentile(times, 0.95);
  console.log(
    `bar mascot frame (widget quality, thinking): median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, next to the ${INTERVAL_MS.toFixed(1)} ms interval: ` +
      `p95 ratio ${(p95 / INTERVAL_MS).toFixed(2)} (target: below 1) ${p95 < INTERVAL_MS ? "MET" : "NOT MET"}`,
  );
} finally {
  await server.close();
}
