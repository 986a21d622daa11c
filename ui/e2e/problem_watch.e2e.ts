import { describe, expect, it } from "vitest";

import { expectNoProblems, useBrowserSession, type Session } from "./support/browser";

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
