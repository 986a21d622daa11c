import { fileURLToPath } from "node:url";

import { defineConfig } from "vitest/config";

// The page watch's cases, run by the watch's own test and only by it.
export default defineConfig({
  root: fileURLToPath(new URL("../../..", import.meta.url)),
  test: {
    include: ["e2e/support/watched/cases.ts"],
    environment: "node",
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
