import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import type { ModuleInfo } from "rollup";
import { defineConfig } from "vite";

import { offlineAssetsPlugin } from "./build_tools/offline_assets";

// Every module the worker's script imports statically, directly or not, apart from the script itself.
function workerCoreChunk(id: string, meta: { getModuleIds(): IterableIterator<string>; getModuleInfo(id: string): ModuleInfo | null }): string | undefined {
  const entries = [...meta.getModuleIds()].filter((moduleId) => meta.getModuleInfo(moduleId)?.isEntry);
  const reached = new Set<string>();
  const pending = entries.flatMap((entry) => meta.getModuleInfo(entry)?.importedIds ?? []);
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (reached.has(next) || entries.includes(next)) continue;
    reached.add(next);
    pending.push(...(meta.getModuleInfo(next)?.importedIds ?? []));
  }
  return reached.has(id) ? "document-core" : undefined;
}

// The built pages are embedded in the desktop program from ../dist, which the native build reads.
export default defineConfig({
  plugins: [react(), offlineAssetsPlugin()],
  base: "/",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    manifest: true,
    rollupOptions: {
      preserveEntrySignatures: "exports-only",
      // PDF import and text recognition are loaded on demand; as entries of their own they keep their exports
      // and the manifest names their chunks.
      input: {
        index: "index.html",
        "pdf-import": "src/pdf/import.ts",
        recognition: "src/pdf/recognition.ts",
      },
    },
  },
  // The document worker is a module worker, so the libraries it loads only for one format stay chunks of their own.
  worker: {
    format: "es",
    rollupOptions: {
      output: {
        // What the worker's script loads at once goes into a chunk of its own, which the chunks loaded later
        // import. Left in the worker's script, those chunks would import the script itself, which WebKit then
        // runs a second time: the second copy's modules do not know the page's language that the first set.
        manualChunks: workerCoreChunk,
      },
    },
  },
  server: {
    host: "localhost",
    port: 1420,
    strictPort: true,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "build_tools/**/*.test.ts"],
    // A test waits for what it needs; its limit only stops a hang. Exports, imports and property runs take
    // tens of seconds on a busy machine, so the limit is minutes.
    testTimeout: 600_000,
    hookTimeout: 600_000,
    // The fiber renderer's ES module build, through Vite, so that it imports the same three.js as the scene (its
    // CommonJS build would load a second one).
    alias: { "@react-three/fiber": fileURLToPath(new URL("node_modules/@react-three/fiber/dist/react-three-fiber.esm.js", import.meta.url)) },
    server: { deps: { inline: [/@react-three[\\/]fiber/] } },
  },
});
