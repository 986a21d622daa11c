// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { SourceReference } from "../documents/model";
import { setLanguage } from "../shell/language";
import { rootPerTest } from "../testing/react_root";
import { ChatReply } from "./ChatReply";

beforeEach(() => {
  setLanguage("de");
});

const dom = rootPerTest();

const reference = (mark: string, name: string, contextId: string, page?: number): SourceReference => ({
  contextId,
  hash: "h",
  label: `${mark} · ${name}${page === undefined ? "" : ` · S. ${page}`}`,
  quote: "Die Zelle ist die kleinste Einheit.",
  ...(page === undefined ? {} : { page }),
});

const REPLY = [
  "# Lernzettel",
  "",
  "Die **Zelle** ist die kleinste Einheit [S3]. Siehe auch [S1] und [S7].",
  "",
  "| Begriff | Bedeutung |",
  "|---|---|",
  "| Zelle | Einheit [S3] |",
  "",
  "- `[S3]` im Code bleibt Text",
].join("\n");

describe("ChatReply", () => {
  it("renders the reply's Markdown and turns cited marks into chips that name and open their source", () => {
    const skript = reference("S3", "Skript.pdf", "0f8fad5b-d9cb-469f-a165-70867728950e", 4);
    const gone = reference("S1", "Alt.md", "1f8fad5b-d9cb-469f-a165-70867728950e");
    const onOpen = vi.fn();
    act(() =>
      dom.root.render(
        <ChatReply text={REPLY} sourceRefs={[skript, gone]} canOpen={(ref) => ref === skript} onOpen={onOpen} />,
      ),
    );
    const text = dom.container.textContent ?? "";
    for (const raw of ["# ", "**", "|---|", "| Begriff"]) expect(text).not.toContain(raw);
    expect(dom.container.querySelector("h2, h3")?.textContent).toBe("Lernzettel");
    expect(dom.container.querySelector("strong")?.textContent).toBe("Zelle");
    expect([...dom.container.querySelectorAll("th")].map((cell) => cell.textContent)).toEqual(["Begriff", "Bedeutung"]);

    // A mark with a reference whose source is present opens it; one whose source is gone names it only; a mark
    // without a reference is left out, as in the result and the files; a mark in code stays as written.
    const buttons = [...dom.container.querySelectorAll<HTMLButtonElement>("button.tavik-cite")];
    expect(buttons.map((button) => [button.textContent, button.getAttribute("aria-label")])).toEqual([
      ["Skript.pdf · S. 4", "Quelle öffnen: S3 · Skript.pdf, Seite 4"],
      ["Skript.pdf · S. 4", "Quelle öffnen: S3 · Skript.pdf, Seite 4"],
    ]);
    expect(dom.container.querySelector("span.tavik-cite")?.textContent).toBe("Alt.md");
    expect(text).not.toContain("[S7]");
    expect(dom.container.querySelector("p")?.textContent?.endsWith(" und .")).toBe(false);
    expect(dom.container.querySelector("code")?.textContent).toBe("[S3]");
    act(() => buttons[0]!.click());
    expect(onOpen).toHaveBeenCalledWith(skript);
  });

  // Ranges and lists of marks: every source they name gets its chip where the answer's references know it. Once the
  // answer is there, a source they don't know is left out of the mark, and a mark naming none is left out whole (as
  // the result and the files show it); while it streams, a mark whose sources have not all arrived stays as written,
  // never taken apart into other marks.
  const RANGES = "Es wird wärmer [S1-3]. Die Messungen stimmen überein [S1, S4]. Und [S2; S5]. Nirgends [S9].";
  const WITHOUT_MARKS = "Es wird wärmer . Die Messungen stimmen überein . Und . Nirgends.";
  it.each<[string, boolean, string[], string[], string]>([
    ["all known", false, ["S1", "S2", "S3", "S4", "S5"], ["S1", "S2", "S3", "S1", "S4", "S2", "S5"], WITHOUT_MARKS],
    ["none known", false, [], [], "Es wird wärmer. Die Messungen stimmen überein. Und. Nirgends."],
    ["some known", false, ["S2", "S4"], ["S2", "S4", "S2"], WITHOUT_MARKS],
    ["none known while the answer streams", true, [], [], RANGES],
    ["some known while the answer streams", true, ["S2", "S4"], ["S2", "S4", "S2"], RANGES],
  ])("shows citation ranges and lists with %s", (_name, streaming, known, chips, rest) => {
    const refs = known.map((mark, index) => reference(mark, `Quelle ${mark}.pdf`, `${index}f8fad5b-d9cb-469f-a165-70867728950e`));
    act(() => dom.root.render(<ChatReply text={RANGES} sourceRefs={refs} streaming={streaming} canOpen={() => true} onOpen={() => {}} />));
    const buttons = [...dom.container.querySelectorAll<HTMLButtonElement>("button.tavik-cite")];
    expect(buttons.map((button) => button.dataset.mark)).toEqual(chips);
    const paragraph = dom.container.querySelector("p")!.cloneNode(true) as HTMLElement;
    for (const button of paragraph.querySelectorAll("button")) button.remove();
    expect(paragraph.textContent).toBe(rest);
  });
});
