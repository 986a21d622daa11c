import { fileURLToPath } from "node:url";

import { defineConfig } from "vitest/config";

// End-to-end tests: the built preview (../dist) in Debian's Chromium, driven by playwright-core.
export default defineConfig({
  root: fileURLToPath(new URL("..", import.meta.url)),
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    // Every limit only guards against a hang: a page on a machine busy with other work (two cores shared with
    // the builds and the real-program tests) can take many times as long as on a quiet one.
    testTimeout: 600_000,
    hookTimeout: 600_000,
    expect: { poll: { timeout: 120_000, interval: 100 } },
  },
});
