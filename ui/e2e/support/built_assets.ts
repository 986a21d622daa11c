// Files of the built pages that the browser tests load on their own.
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";

const ASSETS = fileURLToPath(new URL("../../../dist/assets/", import.meta.url));

/** The document worker's entry script as the pages' server offers it. Exactly one may match: a chunk that
 *  looks like the entry would otherwise be started as the worker and never answer. */
export function documentWorkerScript(): string {
  const found = readdirSync(ASSETS).filter((file) => /^worker-[\w-]+\.js$/.test(file));
  if (found.length !== 1) throw new Error(`expected one document worker script in the build, found: ${found.join(", ") || "none"}`);
  return `/assets/${found[0]}`;
}
