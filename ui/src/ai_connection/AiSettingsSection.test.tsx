// @vitest-environment jsdom
// The settings page's AI section shows which way it folds, like the other expandable sections: an arrow
// that points right while it is closed and down while it is open.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";
import { rootPerTest } from "../testing/react_root";
import { AiSettingsSection } from "./AiSettingsSection";
import { NO_AI_STATUS } from "./status";

beforeEach(() => {
  setLanguage("de");
});

const dom = rootPerTest();

function render(initiallyOpen: boolean) {
  act(() =>
    dom.root.render(
      <AiSettingsSection
        initiallyOpen={initiallyOpen}
        status={NO_AI_STATUS}
        settings={{}}
        isDesktop={true}
        onConnect={async () => null}
        onTest={async () => []}
        onChoose={() => {}}
        onOpenPage={() => {}}
        confirm={() => false}
      />,
    ),
  );
  return dom.container.querySelector<HTMLButtonElement>('[data-testid="settings-ai"] h2 button')!;
}

function arrow(heading: HTMLButtonElement): "right" | "down" | "none" {
  const icon = heading.querySelector("svg[aria-hidden='true']");
  if (icon?.classList.contains("lucide-chevron-right")) return "right";
  if (icon?.classList.contains("lucide-chevron-down")) return "down";
  return "none";
}

describe("the AI section's fold arrow", () => {
  it.each([
    [false, "right", "down"],
    [true, "down", "right"],
  ] as const)("starting open=%s the arrow points %s, after a click %s", (initiallyOpen, before, after) => {
    const heading = render(initiallyOpen);
    expect(heading.getAttribute("aria-expanded")).toBe(String(initiallyOpen));
    expect(arrow(heading)).toBe(before);
    act(() => heading.click());
    expect(heading.getAttribute("aria-expanded")).toBe(String(!initiallyOpen));
    expect(arrow(heading)).toBe(after);
  });
});
