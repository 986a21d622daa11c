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
  server: {
    host: "localhost",
    port: 1420,
    strictPort: true,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
