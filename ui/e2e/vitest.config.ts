import { fileURLToPath } from "node:url";

import { defineConfig } from "vitest/config";

// End-to-end tests: the built preview (../dist) in Debian's Chromium, driven by playwright-core.
export default defineConfig({
  root: fileURLToPath(new URL("..", import.meta.url)),
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
