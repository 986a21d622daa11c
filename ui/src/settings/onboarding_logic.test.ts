import { describe, expect, it } from "vitest";

import { nextStep, opensOnboarding } from "./onboarding_logic";

describe("onboarding", () => {
  it.each([
    [false, true, "", true],
    [true, true, "", false],
    [false, false, "", false],
    [false, false, "?window=workspace&onboarding", true],
    [true, false, "?onboarding", false],
  ])("onboarded %s, desktop %s, address %j opens: %s", (onboarded, desktop, search, opens) => {
    expect(opensOnboarding(onboarded, desktop, search)).toBe(opens);
  });

  it("moves forward, never beyond the fourth step", () => {
    expect([0, 1, 2, 3].map(nextStep)).toEqual([1, 2, 3, 3]);
  });
});
