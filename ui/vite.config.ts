import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The built pages are embedded in the desktop program from ../dist, which the native build reads.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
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
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
