// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";

import type { SourceKind } from "../local_tasks";
import { currentLanguage, setLanguage } from "../shell/language";
import { rootPerTest } from "../testing/react_root";
import { useSuggestions } from "./BarWindow";

const before = currentLanguage();
afterEach(() => setLanguage(before));

const dom = rootPerTest();

describe("the bar's suggestions", () => {
  // The window starts in the system's language and takes the workspace's once its record is read: the chips
  // follow, as they follow the selected sources.
  it("follow the language and the selected sources' kinds", () => {
    let labels: string[] = [];
    function Probe({ kinds }: { kinds: SourceKind[] }) {
      labels = useSuggestions(kinds).map((suggestion) => suggestion.label);
      return null;
    }
    act(() => setLanguage("en"));
    act(() => dom.root.render(<Probe kinds={["text"]} />));
    expect(labels).toEqual(["Summarize", "As PDF", "As Word", "Explain"]);
    const steps: Array<[string, () => void, string[]]> = [
      ["German window", () => setLanguage("de"), ["Zusammenfassen", "Als PDF", "Als Word", "Erklären"]],
      ["same kinds again", () => dom.root.render(<Probe kinds={["text"]} />), ["Zusammenfassen", "Als PDF", "Als Word", "Erklären"]],
      ["a table selected", () => dom.root.render(<Probe kinds={["table"]} />), ["Auswerten", "Aufräumen", "Als PDF"]],
      ["English window", () => setLanguage("en"), ["Analyze", "Clean up", "As PDF"]],
    ];
    for (const [step, change, expected] of steps) {
      act(change);
      expect(labels, step).toEqual(expected);
    }
  });
});
