import { describe, expect, it } from "vitest";

import { advanceLiveText, EMPTY_LIVE_TEXT, LIVE_TEXT_LIMIT, tickerText, toPlainText } from "./plain_text";

describe("plain text of an answer", () => {
  it("turns Markdown into readable plain text", () => {
    const answer = [
      "<!-- intern -->## Ergebnis",
      "Die Mitose hat **vier** Phasen [S1] und _eine_ Pause [S1-3].",
      "",
      "",
      "",
      "- [ ] Prophase lernen",
      "- [x] Metaphase",
      "* Anaphase [S2, S4]",
      "> Zitat aus dem Buch",
      "* * *",
      "| Phase | Dauer |",
      "|---|:--:|",
      "| Prophase | 30 min |",
      "```js",
      "console.log(1)",
      "```",
      "Ende mit `code`",
    ].join("\n");
    expect(toPlainText(answer)).toBe(
      [
        "Ergebnis",
        "Die Mitose hat vier Phasen und eine Pause.",
        "",
        "☐ Prophase lernen",
        "☑ Metaphase",
        "• Anaphase",
        "Zitat aus dem Buch",
        "",
        "Phase · Dauer",
        "Prophase · 30 min",
        "",
        "Ende mit code",
      ].join("\n"),
    );
  });

  it("drops an unclosed code block to the end and keeps text that only looks like a reference", () => {
    expect(toPlainText("Vorher\n```\nnoch offen")).toBe("Vorher\n");
    expect(toPlainText("Siehe [Seite 3] und [S]")).toBe("Siehe [Seite 3] und [S]");
  });

  it("shows the last 90 characters of the stream in the ticker, whitespace collapsed", () => {
    const stream = `# Titel\n\n${"Wort ".repeat(40)}Schluss`;
    const ticker = tickerText(stream);
    expect(ticker).toHaveLength(90);
    expect(ticker.endsWith("Wort Wort Schluss")).toBe(true);
    expect(ticker).not.toMatch(/\s\s/);
  });
});

describe("live text", () => {
  it("appends the new tail as a piece, drops old pieces past 1,400 characters and restarts on a new text", () => {
    let live = advanceLiveText(EMPTY_LIVE_TEXT, "Hallo");
    live = advanceLiveText(live, "Hallo Welt");
    expect(live.pieces.map((piece) => piece.text)).toEqual(["Hallo", " Welt"]);

    const long = "a".repeat(1_000);
    live = advanceLiveText(live, `Hallo Welt${long}`);
    live = advanceLiveText(live, `Hallo Welt${long}${"b".repeat(500)}`);
    expect(live.pieces.map((piece) => piece.text.length)).toEqual([1_000, 500]);

    // Not a continuation (the answer started over): its last 1,400 characters in one piece.
    live = advanceLiveText(live, "c".repeat(2_000));
    expect(live.pieces).toHaveLength(1);
    expect(live.pieces[0]!.text).toHaveLength(LIVE_TEXT_LIMIT);
    expect(new Set(live.pieces.map((piece) => piece.id)).size).toBe(1);

    expect(advanceLiveText(live, "")).toBe(EMPTY_LIVE_TEXT);
  });
});
