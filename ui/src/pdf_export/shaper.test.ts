import { PDFDocument } from "pdf-lib";
import { beforeAll, describe, expect, it } from "vitest";

import { TABULAR_OFFSET } from "./fonts";
import { inlineText, type InlineItem } from "./inline";
import { LineSetter } from "./lines";
import { Shaper, uriLiteral, type ShapedSegment } from "./shaper";
import { OVERLINE, PLACEHOLDER } from "./symbols";
import { embedInter } from "./testing/font_files";

let shaper: Shaper;
const BODY = { color: "#3F3F46" };

beforeAll(async () => {
  shaper = new Shaper(await embedInter(await PDFDocument.create()));
});

function describeSegments(segments: readonly (ShapedSegment | InlineItem)[]): string[] {
  return segments.map((segment) => {
    if (segment.kind === "break") return "⏎";
    if (segment.kind === "text") return segment.text;
    const name = `sym:${segment.symbol.toString(16)}`;
    return [name, segment.tone, segment.over].filter((part) => part !== undefined).join(":");
  });
}

describe("shaping", () => {
  it.each([
    ["Maß für Äpfel", ["Maß für Äpfel"]],
    ["Fertig ✅", ["Fertig ", "sym:2713:ok"]],
    ["heiß 🔥 ja", ["heiß  ja"]],
    ["Familie 👨‍👩‍👧 Flagge 🇩🇪", ["Familie  Flagge "]],
    ["Zeichen 中", ["Zeichen ", `sym:${PLACEHOLDER.toString(16)}`]],
    ["lone \uD800 half", ["lone ", `sym:${PLACEHOLDER.toString(16)}`, " half"]],
    ["a\tb\u200bc\u00adx\u202ed", ["a bcxd"]],
    ["x\u0304", [`sym:${OVERLINE.toString(16)}:x`]],
    ["≪ja≫ ⋯ ❗", ["«ja» … !"]],
    ["ﬁnden", ["finden"]],
    ["⛔ ⭐ 🔵", ["sym:26a0:bad", " ", "sym:2605:warn", " ", "sym:25cf:accent"]],
    ["\u0301\u0302", []],
    ["שלום", Array(4).fill(`sym:${PLACEHOLDER.toString(16)}`)],
  ])("%s", (text, expected) => {
    expect(describeSegments(shaper.shape(text, BODY))).toEqual(expected);
  });

  it("records missing characters once and names them in one warning", () => {
    const local = new Shaper(shaper.fonts);
    local.shape("中文 中 \uDC00", BODY);
    expect(local.missingWarning()).toEqual(["中", "文", "\uFFFD"]);
  });

  it("selects tabular digits with the tnum style", () => {
    const [segment] = shaper.shape("12", { ...BODY, tnum: true });
    expect(segment).toMatchObject({ kind: "text", text: String.fromCharCode(TABULAR_OFFSET + 0x31, TABULAR_OFFSET + 0x32) });
  });

  it("escapes link targets for a PDF string", () => {
    expect(uriLiteral("https://de.wikipedia.org/wiki/Käse_(Lebensmittel)\\x y")).toBe(
      "https://de.wikipedia.org/wiki/K%C3%A4se_\\(Lebensmittel\\)\\\\x%20y",
    );
  });
});

describe("inline text", () => {
  const options = { markdown: true, citations: new Map([[2, 1], [3, 2]]), accent: "#1463FF", boldColor: "#18181B" };

  it("joins citation markers into one raised run and drops the blank before them", () => {
    const items = inlineText(shaper, "Wie gezeigt [S2] [S3]. Und [S9]", BODY, options);
    expect(describeSegments(items)).toEqual(["Wie gezeigt", "1,2", ". Und", "9"]);
    expect(items[1]).toMatchObject({ style: { cite: true, medium: true, color: "#1463FF" } });
    expect(shaper.size((items[1] as ShapedSegment).style, 10)).toBeCloseTo(6.8);
  });

  it("reads marks, links only to web addresses, and hard breaks", () => {
    const items = inlineText(shaper, "**fett** `x` [a](https://a.de) [b](javascript:alert(1))\nneu", BODY, options);
    expect(describeSegments(items)).toEqual(["fett", " ", "x", " ", "a", " [b](javascript:alert(1))", "⏎", "neu"]);
    expect(items[0]).toMatchObject({ style: { bold: true, color: "#18181B" } });
    expect(items[2]).toMatchObject({ style: { code: true } });
    expect(items[4]).toMatchObject({ style: { href: "https://a.de", color: "#1463FF" } });
    expect((items[5] as ShapedSegment).style.href).toBeUndefined();
  });

  it("keeps literal texts as they are", () => {
    expect(describeSegments(inlineText(shaper, "**nicht fett**", BODY, { markdown: false, accent: "#1463FF" }))).toEqual([
      "**nicht fett**",
    ]);
  });
});

describe("line breaking", () => {
  const text = (value: string) => inlineText(shaper, value, BODY, { markdown: true, accent: "#1463FF" });
  const lineTexts = (setter: LineSetter, width: number) =>
    setter.lines(width).map((line) => line.items.map((item) => (item.segment.kind === "text" ? item.segment.text : "□")).join(""));

  it("fills lines greedily and never ends a line with a space", () => {
    const setter = new LineSetter(shaper, text("eins zwei drei vier fünf sechs"), { size: 10 });
    const lines = setter.lines(60);
    expect(lines.length).toBeGreaterThan(1);
    for (const line of lines) {
      expect(line.width).toBeLessThanOrEqual(60);
      expect(line.items.at(-1)?.space).toBeFalsy();
    }
    expect(lineTexts(setter, 60).join(" ")).toBe("eins zwei drei vier fünf sechs");
  });

  it.each([0, -5])("places one cluster per line at a measure of %d", (width) => {
    expect(lineTexts(new LineSetter(shaper, text("ab c"), { size: 7 }), width)).toEqual(["a", "b", "c"]);
  });

  it("breaks a 10,000-character word between clusters", () => {
    const lines = new LineSetter(shaper, text("x".repeat(10_000)), { size: 10 }).lines(432);
    expect(lines.length).toBeGreaterThan(20);
    expect(Math.max(...lines.map((line) => line.width))).toBeLessThanOrEqual(432);
    expect(lines.reduce((sum, line) => sum + (line.items[0]!.segment as { text: string }).text.length, 0)).toBe(10_000);
  });

  it("keeps hard breaks and empty lines", () => {
    expect(lineTexts(new LineSetter(shaper, text("a\n\nb"), { size: 10 }), 400)).toEqual(["a", "", "b"]);
  });

  it("balances a heading over the same number of narrower lines", () => {
    const setter = new LineSetter(shaper, text("Grundlagen der Zellbiologie und ihre Bedeutung für die Medizin"), { size: 24 });
    const greedy = setter.lines(432);
    const balanced = setter.balanced(432);
    expect(balanced.length).toBe(greedy.length);
    expect(greedy.length).toBe(2);
    const spread = (lines: { width: number }[]) => Math.abs(lines[0]!.width - lines[1]!.width);
    expect(spread(balanced)).toBeLessThan(spread(greedy));
  });
});
