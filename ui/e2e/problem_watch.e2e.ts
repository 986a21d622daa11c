import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { describe, expect, it } from "vitest";

import { expectNoProblems, useBrowserSession, type Session } from "./support/browser";

const UI_DIR = fileURLToPath(new URL("..", import.meta.url));

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

// The check that runs after every end-to-end test: each kind of problem on a page fails it, and fails only
// the test that caused it.
describe("the page watch", () => {
  it.each([
    {
      kind: "a policy violation",
      cause: () => {
        const picture = document.createElement("img");
        picture.src = "https://example.invalid/picture.png";
        document.body.append(picture);
      },
      seen: /console: securitypolicyviolation: img-src/,
    },
    { kind: "a console error", cause: () => console.error("something broke"), seen: /console: something broke/ },
    {
      kind: "an uncaught exception",
      cause: () => void setTimeout(() => { throw new Error("thrown late"); }, 0),
      seen: /page error: thrown late/,
    },
  ])("fails on $kind", async ({ cause, seen }) => {
    const page = await session.openPage({ path: "/?window=workspace" });
    await page.getByTestId("composer").waitFor();
    expect(session.problems).toEqual([]);
    await page.evaluate(cause);
    await expect.poll(() => session.problems.some((line) => seen.test(line))).toBe(true);
    expect(() => expectNoProblems(session)).toThrow(/policy violations, console errors or uncaught exceptions/);
    // Emptied by the failing check, so the next test starts clean.
    expect(session.problems).toEqual([]);
    await page.close();
  });
});

// The cases leave their problems and never check: the watch fails each of them by itself, and blames a problem
// that arrives after a test ended on that test, not on the next one, also after the file's last test.
describe("the page watch at each test's end", () => {
  it("fails each test that left a problem, with that problem, and only those", () => {
    const dir = mkdtempSync(join(tmpdir(), "tavik-watch-"));
    try {
      const report = join(dir, "report.json");
      const run = spawnSync(
        process.execPath,
        [join(UI_DIR, "node_modules/vitest/vitest.mjs"), "run", "--config", "e2e/support/watched/vitest.config.ts", "--reporter=json", `--outputFile=${report}`],
        { cwd: UI_DIR, encoding: "utf8", env: { ...process.env, CI: "1" } },
      );
      expect(run.status, run.stderr).toBe(1);
      const results = (JSON.parse(readFileSync(report, "utf8")) as { testResults: { assertionResults: { title: string; status: string; failureMessages: string[] }[] }[] })
        .testResults.flatMap((file) => file.assertionResults)
        .map(({ title, status, failureMessages }) => ({ title, status, failure: failureMessages.join("\n") }));
      const seen = "policy violations, console errors or uncaught exceptions";
      expect(results).toEqual([
        { title: "breaks the policy and ends at once", status: "failed", failure: expect.stringMatching(new RegExp(`${seen}[^]*securitypolicyviolation: img-src`)) },
        { title: "leaves a console error for just after its end", status: "failed", failure: expect.stringMatching(new RegExp(`${seen}[^]*reported after the test`)) },
        { title: "does nothing wrong", status: "passed", failure: "" },
        { title: "leaves an uncaught exception for just after the file's last test", status: "failed", failure: expect.stringMatching(new RegExp(`${seen}[^]*thrown after the last test`)) },
      ]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 600_000);
});
