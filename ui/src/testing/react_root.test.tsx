// @vitest-environment jsdom
import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { rootPerTest } from "./react_root";

// Records when it is mounted and unmounted, and whether the page's timers were fake at that moment.
function Witness({ log }: { log: string[] }) {
  useEffect(() => {
    log.push(`mounted, fake timers ${vi.isFakeTimers()}`);
    return () => {
      log.push(`unmounted, fake timers ${vi.isFakeTimers()}`);
    };
  }, [log]);
  return <p>witness</p>;
}

describe("a root per test, next to a file's own hooks", () => {
  const log: string[] = [];
  const containers: HTMLDivElement[] = [];

  // The file's own set-up and clean-up, registered before the root as the tests using it do.
  beforeEach(() => {
    expect(() => dom.container).toThrow("only while a test runs");
    log.length = 0;
    vi.useFakeTimers();
    log.push("file set-up");
  });
  afterEach(() => {
    // The root is unmounted while the file's fakes are still in place, and only then does the file restore them.
    expect(log).toEqual(["file set-up", "mounted, fake timers true", "unmounted, fake timers true"]);
    expect(containers.at(-1)?.isConnected).toBe(false);
    vi.useRealTimers();
  });
  const dom = rootPerTest();

  it.each([1, 2])("gives test %i a container of its own in the page", () => {
    expect(containers).not.toContain(dom.container);
    expect(dom.container.parentElement).toBe(document.body);
    containers.push(dom.container);
    act(() => dom.root.render(<Witness log={log} />));
    expect(dom.container.textContent).toBe("witness");
  });
});
