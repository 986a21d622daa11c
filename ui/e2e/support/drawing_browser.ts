// How the browser tests start Chromium, and the browser that draws the mascot with software WebGL.
//
// SwiftShader starts one worker per processor of the machine, whatever the process may use, and its workers spin while
// they wait for each other. Pinned to two processors beside the real-program tests, the drawing browser spent several
// times the processor time it needs alone, most of it spinning, and took it from those tests. It keeps to half the
// processors this run may use (at least one).
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const LAUNCH = fileURLToPath(new URL("./chromium_launch.sh", import.meta.url));

// The processors in a list like "0-3,6": each number once, in order.
function expandCpuList(list: string): number[] {
  const cpus = new Set<number>();
  for (const part of list.split(",")) {
    const match = /^\s*(\d+)(?:-(\d+))?\s*$/.exec(part);
    if (!match) continue;
    const first = Number(match[1]);
    const last = match[2] === undefined ? first : Number(match[2]);
    for (let cpu = first; cpu <= last; cpu += 1) cpus.add(cpu);
  }
  return [...cpus].sort((a, b) => a - b);
}

// The first half of the processors this process may use (at least one); none when the list can't be read.
function drawingCpus(): number[] {
  const allowed = expandCpuList(/^Cpus_allowed_list:\s*(\S+)/m.exec(readFileSync("/proc/self/status", "utf8"))?.[1] ?? "");
  return allowed.slice(0, Math.max(1, Math.floor(allowed.length / 2)));
}

function environment(): Record<string, string> {
  return Object.fromEntries(Object.entries(process.env).filter((entry): entry is [string, string] => entry[1] !== undefined));
}

// Launch options for Playwright: Chromium started through chromium_launch.sh, which keeps it at the tests' priority.
export function browserLaunch(chromium: string): { executablePath: string; env: Record<string, string> } {
  const { TAVIK_CHROMIUM_CPUS: _unused, ...env } = environment();
  return { executablePath: LAUNCH, env: { ...env, TAVIK_CHROMIUM_BINARY: chromium } };
}

// The same for a browser that draws, on drawingCpus() (as it is when the list can't be read).
export function drawingBrowserLaunch(chromium: string): { executablePath: string; env: Record<string, string> } {
  const launch = browserLaunch(chromium);
  const cpus = drawingCpus();
  return cpus.length === 0 ? launch : { ...launch, env: { ...launch.env, TAVIK_CHROMIUM_CPUS: cpus.join(",") } };
}
