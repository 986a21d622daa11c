import { describe, expect, it } from "vitest";

import { windowKindFromSearch } from "./window_kind";

describe("windowKindFromSearch", () => {
  it.each([
    ["?window=bar", "bar"],
    ["?window=workspace", "workspace"],
    ["window=bar", "bar"],
    ["?panel=settings&window=bar", "bar"],
    ["", "workspace"],
    ["?window=", "workspace"],
    ["?window=BAR", "workspace"],
    ["?window=bar2", "workspace"],
    ["?window=workspace&window=bar", "workspace"],
  ] as const)("%j is the %s", (search, expected) => {
    expect(windowKindFromSearch(search)).toBe(expected);
  });
});
