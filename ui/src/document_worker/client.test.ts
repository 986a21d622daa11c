import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import { runDocumentWorker, runningDocumentOperations, setDocumentWorkerFactory } from "./client";
import type { DocumentWorkerRequest } from "./protocol";

// A worker that records what the client does with it and answers only when told to.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { preventDefault(): void }) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  posted: unknown[] = [];
  terminated = 0;
  failPost = false;

  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown): void {
    if (this.failPost) throw new DOMException("could not be cloned", "DataCloneError");
    this.posted.push(message);
  }
  terminate(): void {
    this.terminated += 1;
  }
  reply(data: unknown): void {
    this.onmessage?.({ data });
  }
}

const exportRequest: DocumentWorkerRequest = { operation: "document-export", document: {}, format: "md" };

beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal("Worker", FakeWorker);
  setDocumentWorkerFactory(() => new FakeWorker() as unknown as Worker);
  setInterfaceLanguageSource(() => "en");
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setDocumentWorkerFactory(null);
  setInterfaceLanguageSource(null);
});

describe("runDocumentWorker", () => {
  it("posts the request with the page language and settles once, terminating the worker", async () => {
    setInterfaceLanguageSource(() => "de");
    const pending = runDocumentWorker(exportRequest);
    const worker = FakeWorker.made[0]!;
    expect(worker.posted).toEqual([{ ...exportRequest, locale: "de" }]);
    expect(runningDocumentOperations()).toBe(1);
    worker.reply({ ok: true, result: { bytes: 1 } });
    worker.reply({ ok: false, message: "late" });
    await expect(pending).resolves.toEqual({ bytes: 1 });
    expect(worker.terminated).toBe(1);
    expect(worker.onmessage).toBeNull();
    expect(runningDocumentOperations()).toBe(0);
  });

  it.each([
    ["a reply without a boolean ok", (w: FakeWorker) => w.reply({ result: 1 }), "Local document processing returned an invalid response."],
    ["a non-object reply", (w: FakeWorker) => w.reply("ok"), "Local document processing returned an invalid response."],
    ["a failure with its own text", (w: FakeWorker) => w.reply({ ok: false, message: "The file is empty." }), "The file is empty."],
    ["a failure without text", (w: FakeWorker) => w.reply({ ok: false, message: "" }), "Local document processing failed."],
    [
      "a worker error",
      (w: FakeWorker) => w.onerror?.({ preventDefault: () => {} }),
      "Local document processing was interrupted. Your existing documents are kept.",
    ],
    ["an undeliverable message", (w: FakeWorker) => w.onmessageerror?.(), "The local document result could not be transferred."],
  ])("rejects %s and frees its place", async (_name, act, text) => {
    const pending = runDocumentWorker(exportRequest);
    act(FakeWorker.made[0]!);
    await expect(pending).rejects.toThrow(text);
    expect(FakeWorker.made[0]!.terminated).toBe(1);
    expect(runningDocumentOperations()).toBe(0);
  });

  it("refuses a third operation at once while two keep running", async () => {
    const first = runDocumentWorker(exportRequest);
    const second = runDocumentWorker(exportRequest);
    await expect(runDocumentWorker(exportRequest)).rejects.toThrow(
      "Tavik is already processing two files. Please wait for the current operation to finish.",
    );
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[0]!.reply({ ok: true, result: "a" });
    FakeWorker.made[1]!.reply({ ok: true, result: "b" });
    await expect(Promise.all([first, second])).resolves.toEqual(["a", "b"]);
    const third = runDocumentWorker(exportRequest);
    FakeWorker.made[2]!.reply({ ok: true, result: "c" });
    await expect(third).resolves.toBe("c");
  });

  it("stops at the time limit and terminates the worker", async () => {
    vi.useFakeTimers();
    const pending = runDocumentWorker(exportRequest);
    const expectation = expect(pending).rejects.toThrow("Local document processing took longer than its time limit.");
    vi.advanceTimersByTime(119_999);
    expect(FakeWorker.made[0]!.terminated).toBe(0);
    vi.advanceTimersByTime(1);
    await expectation;
    expect(FakeWorker.made[0]!.terminated).toBe(1);
    expect(runningDocumentOperations()).toBe(0);
  });

  it("aborts before starting without a worker, and while running by terminating it", async () => {
    const controller = new AbortController();
    controller.abort();
    const early = await runDocumentWorker(exportRequest, controller.signal).catch((error: unknown) => error);
    expect(early).toMatchObject({ name: "AbortError", message: "Document operation aborted" });
    expect(FakeWorker.made).toHaveLength(0);

    const running = new AbortController();
    const pending = runDocumentWorker(exportRequest, running.signal);
    running.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(FakeWorker.made[0]!.terminated).toBe(1);
    expect(runningDocumentOperations()).toBe(0);
  });

  it.each([
    ["no workers in the environment", () => vi.stubGlobal("Worker", undefined), "Local background processing is not available in this environment."],
    [
      "a worker that cannot be created",
      () =>
        setDocumentWorkerFactory(() => {
          throw new Error("blocked");
        }),
      "Local background processing could not be started.",
    ],
  ])("refuses with %s", async (_name, arrange, text) => {
    arrange();
    await expect(runDocumentWorker(exportRequest)).rejects.toThrow(text);
    expect(runningDocumentOperations()).toBe(0);
  });

  it("reports a request that cannot be handed over", async () => {
    setDocumentWorkerFactory(() => Object.assign(new FakeWorker(), { failPost: true }) as unknown as Worker);
    await expect(runDocumentWorker(exportRequest)).rejects.toThrow(
      "The file could not be handed over to local background processing.",
    );
    expect(FakeWorker.made[0]!.terminated).toBe(1);
    expect(runningDocumentOperations()).toBe(0);
  });
});
