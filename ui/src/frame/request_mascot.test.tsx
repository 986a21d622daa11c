// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Task } from "../request";
import { rootPerTest } from "../testing/react_root";
import { Mascot, useResultCelebration } from "./Mascot";

beforeEach(() => {
  // No WebGL here: the mascots show their still picture.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});

afterEach(() => {
  vi.restoreAllMocks();
});

// Registered after the hooks above: unmounted before they restore what they replaced.
const dom = rootPerTest();

const task = (changes: Partial<Task> = {}): Task => ({
  id: "task-1",
  prompt: "Fass die Quellen zusammen",
  plan: { kind: "ai", format: "docx" } as Task["plan"],
  mode: "document",
  format: "docx",
  steps: [],
  status: "running",
  stream: "",
  citations: [],
  warnings: [],
  sourceIds: [],
  messageIds: [],
  activity: "",
  activityTool: "",
  talkPulses: 0,
  agentPlan: [],
  ...changes,
});

describe("the request views' mascots", () => {
  it.each([
    // tool of the running request, status, activity shown by both mascots
    ["search_sources", "running", "searching"],
    ["analyze_table", "running", "calculating"],
    ["talk", "running", "talking"],
    ["ocr", "running", "scanning"],
    ["some_other_tool", "running", ""],
    ["search_sources", "done", ""],
    ["search_sources", "failed", ""],
  ] as const)("%s while the request is %s shows the activity %j", (tool, status, shown) => {
    const current = task({ activityTool: tool, status });
    act(() =>
      dom.root.render(
        <>
          <Mascot state="thinking" size="small" task={current} />
          <Mascot state="thinking" size="large" task={current} />
        </>,
      ),
    );
    const mascots = [...dom.container.querySelectorAll("[data-avatar-state]")];
    expect(mascots.map((element) => element.getAttribute("data-avatar-activity"))).toEqual([shown, shown]);
  });

  it("celebrates a result only when the view saw its request finish with one", () => {
    let shown = -1;
    function Probe({ current }: { current: Task | null }) {
      shown = useResultCelebration(current);
      return null;
    }
    const steps: [Task | null, number][] = [
      // Mounted with a result already there: nothing to celebrate.
      [task({ status: "done", documentId: "doc-0" }), 0],
      [task({ id: "task-2" }), 0],
      [task({ id: "task-2", talkPulses: 3 }), 0],
      [task({ id: "task-2", status: "done", documentId: "doc-2" }), 1],
      // A rerender with the same result does not celebrate again.
      [task({ id: "task-2", status: "done", documentId: "doc-2", warnings: ["Hinweis"] }), 1],
      // A chat answer has no result; a failure neither.
      [task({ id: "task-3", mode: "chat" }), 1],
      [task({ id: "task-3", mode: "chat", status: "done", reply: "Ja." }), 1],
      [task({ id: "task-4" }), 1],
      [task({ id: "task-4", status: "failed" }), 1],
      // A request that ended while another one was shown is not this view's delivery.
      [task({ id: "task-6", status: "done", documentId: "doc-6" }), 1],
      [task({ id: "task-7" }), 1],
      [task({ id: "task-7", status: "done", file: { name: "a.pdf" } as NonNullable<Task["file"]> }), 2],
      [null, 2],
    ];
    for (const [current, expected] of steps) {
      act(() => dom.root.render(<Probe current={current} />));
      expect(shown).toBe(expected);
    }
  });
});
