import { describe, expect, it } from "vitest";

import { canvasPixelRatio, clampPage, splitAtQuote, usableSelection, zoomedIn, zoomedOut } from "./viewer_logic";

describe("viewer page and zoom", () => {
  it.each([
    [9, 4, 4],
    [0, 4, 1],
    [2.5, 4, 1],
    [Number.NaN, 4, 1],
    ["3", 4, 1],
    [3, 4, 3],
  ])("page %s of %i is shown as %i", (page, count, shown) => {
    expect(clampPage(page, count)).toBe(shown);
  });

  it("zooms in quarter steps between 0.5 and 2", () => {
    expect(zoomedOut(zoomedOut(1))).toBe(0.5);
    expect(zoomedOut(0.5)).toBe(0.5);
    let zoom = 1;
    for (let i = 0; i < 6; i += 1) zoom = zoomedIn(zoom);
    expect(zoom).toBe(2);
  });

  it.each([
    [1, 1],
    [1.5, 1.5],
    [3, 2],
    [0, 1],
    [Number.NaN, 1],
  ])("device pixel ratio %s draws at %s", (ratio, used) => {
    expect(canvasPixelRatio(ratio)).toBe(used);
  });
});

describe("selection and quote in the page text", () => {
  const pageText = "Glaciers advanced and retreated.\nIce cores from Greenland preserve air.";

  it.each([
    ["a passage of the page", "  Ice cores  ", true, "Ice cores"],
    ["a selection reaching beyond the page text", "Ice cores", false, null],
    ["white space only", "  \n ", true, null],
    ["text not in the page", "Ice shelves", true, null],
    ["more than 10,000 characters", "a".repeat(10_001), true, null],
  ])("%s", (_name, selected, inside, usable) => {
    expect(usableSelection(selected, inside, pageText + "a".repeat(10_001))).toBe(usable);
  });

  it("finds a quote across a line end and marks it as the page has it", () => {
    expect(splitAtQuote(pageText, "retreated. Ice cores")).toEqual(["Glaciers advanced and ", "retreated.\nIce cores", " from Greenland preserve air."]);
  });

  it.each([["missing quote", "Antarctica"], ["empty quote", "  "], ["no quote", undefined]])("%s gives nothing to mark", (_n, quote) => {
    expect(splitAtQuote(pageText, quote)).toBeNull();
  });

  it("takes characters of regular expressions literally", () => {
    expect(splitAtQuote("cost (in $) is 3.5*x", "(in $) is 3.5*x")?.[1]).toBe("(in $) is 3.5*x");
  });
});
