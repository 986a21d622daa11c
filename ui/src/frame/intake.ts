// Text and link sources made by the frame from a paste or a drop, and the one-at-a-time runner of intake work.

import type { ContextItem } from "../documents";
import type { WorkspaceSource } from "../workspace/record";

export interface SourceStamp {
  id: string;
  capturedAt: string;
  hash: string;
}

export function textSource(text: string, name: string, scope: string, stamp: SourceStamp): WorkspaceSource {
  const context: ContextItem = {
    id: stamp.id,
    kind: "text",
    name: name.slice(0, 240),
    capturedAt: stamp.capturedAt,
    hash: stamp.hash,
    scope,
    text,
    selected: true,
    operations: ["preview", "extract", "ask"],
  };
  return { context, storedAt: stamp.capturedAt, warnings: [] };
}

// A link source: the address alone, named after its host; no page content is fetched.
export function linkSource(url: string, scope: string, stamp: SourceStamp): WorkspaceSource {
  const host = new URL(url).host;
  const context: ContextItem = {
    id: stamp.id,
    kind: "url",
    name: host,
    capturedAt: stamp.capturedAt,
    hash: stamp.hash,
    scope,
    source: url,
    text: url,
    selected: true,
    operations: ["preview", "ask"],
  };
  return { context, storedAt: stamp.capturedAt, warnings: [] };
}

// Runs the given operations one after another; `pending` counts those queued or running.
export class IntakeRunner {
  private tail: Promise<unknown> = Promise.resolve();
  private count = 0;

  constructor(private readonly onCount: (count: number) => void = () => {}) {}

  get pending(): number {
    return this.count;
  }

  run<T>(operation: () => Promise<T>): Promise<T> {
    this.count += 1;
    this.onCount(this.count);
    const result = this.tail.then(operation, operation);
    this.tail = result.then(
      () => this.done(),
      () => this.done(),
    );
    return result;
  }

  private done(): void {
    this.count -= 1;
    this.onCount(this.count);
  }
}
