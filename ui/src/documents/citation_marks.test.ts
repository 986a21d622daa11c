import { describe, expect, it } from "vitest";

import { citationMarkNames, splitCitations, withoutCitationMarks } from "./citation_marks";

describe("citation marks", () => {
  it.each<[string, string[]]>([
    ["[S7]", ["S7"]],
    ["[S1-3]", ["S1", "S2", "S3"]],
    ["[S2 – S4]", ["S2", "S3", "S4"]],
    ["[S1, S4]", ["S1", "S4"]],
    ["[S1,4, S1]", ["S1", "S4"]],
    ["[S1; S4]", ["S1", "S4"]],
    ["[S1-2; S5]", ["S1", "S2", "S5"]],
    // Digits are kept as written: no source is called "S01".
    ["[S01]", ["S01"]],
    ["[S5-2]", ["S5", "S2"]],
    // A range over more sources than an answer can cite names its two ends only; at the bound, ends 24 apart, it
    // still names every source between.
    ["[S1-25]", Array.from({ length: 25 }, (_, index) => `S${index + 1}`)],
    ["[S3–S27]", Array.from({ length: 25 }, (_, index) => `S${index + 3}`)],
    ["[S1-26]", ["S1", "S26"]],
    ["[S3–S28]", ["S3", "S28"]],
    ["[S1-1000]", ["S1", "S1000"]],
  ])("%s names %j", (group, names) => {
    expect(citationMarkNames(group)).toEqual(names);
  });

  it("cuts a text into plain pieces and marks", () => {
    expect(splitCitations("a [S1-2] b[S3]")).toEqual([
      { text: "a " },
      { text: "[S1-2]", marks: ["S1", "S2"] },
      { text: " b" },
      { text: "[S3]", marks: ["S3"] },
    ]);
    expect(splitCitations("[S] [1] (S1)")).toEqual([{ text: "[S] [1] (S1)" }]);
  });

  it("leaves every kind of mark out of a text, with the white space before it", () => {
    expect(withoutCitationMarks("Wärmer [S1–2], gleich\u00A0[S1, S4] und [S3]. Nicht [S] oder [1].")).toBe(
      "Wärmer, gleich und. Nicht [S] oder [1].",
    );
  });
});
