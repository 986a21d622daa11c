import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

import { offlineAssetsPlugin } from "./build_tools/offline_assets";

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
