// The page's side of the document worker: one fresh worker per operation, at most two at once.
import { DocumentError, interfaceLanguage } from "../documents/language";
import {
  abortError,
  DOCUMENT_WORKER_MAX_RUNNING,
  DOCUMENT_WORKER_NAME,
  DOCUMENT_WORKER_TEXTS as TEXTS,
  DOCUMENT_WORKER_TIME_LIMIT_MS,
  type DocumentWorkerMessage,
  type DocumentWorkerRequest,
} from "./protocol";

type WorkerFactory = () => Worker;

// Written as one expression so that the bundler emits the worker script as its own asset.
function createDocumentWorker(): Worker {
  return new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: DOCUMENT_WORKER_NAME });
}

let factory: WorkerFactory = createDocumentWorker;
let running = 0;

/** Replaces how workers are made (tests); `null` restores the real worker script. */
export function setDocumentWorkerFactory(next: WorkerFactory | null): void {
  factory = next ?? createDocumentWorker;
}

/** How many document operations this page is running now. */
export function runningDocumentOperations(): number {
  return running;
}

function isReply(data: unknown): data is { ok: boolean; result?: unknown; message?: unknown } {
  return typeof data === "object" && data !== null && typeof (data as { ok?: unknown }).ok === "boolean";
}

export function runDocumentWorker(request: DocumentWorkerRequest, signal?: AbortSignal): Promise<unknown> {
  if (signal?.aborted) return Promise.reject(abortError());
  if (running >= DOCUMENT_WORKER_MAX_RUNNING) return Promise.reject(new DocumentError(TEXTS.busy));
  if (typeof Worker === "undefined") return Promise.reject(new DocumentError(TEXTS.unavailable));
  const message: DocumentWorkerMessage = { ...request, locale: interfaceLanguage() };
  let worker: Worker;
  try {
    worker = factory();
  } catch {
    return Promise.reject(new DocumentError(TEXTS.startFailed));
  }
  running += 1;

  return new Promise<unknown>((resolve, reject) => {
    let settled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onAbort = () => settle(() => reject(abortError()));

    function settle(finish: () => void): void {
      if (settled) return;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      worker.terminate();
      running -= 1;
      finish();
    }

    timer = setTimeout(() => settle(() => reject(new DocumentError(TEXTS.timeLimit))), DOCUMENT_WORKER_TIME_LIMIT_MS);
    signal?.addEventListener("abort", onAbort, { once: true });

    worker.onmessage = (event: MessageEvent<unknown>) => {
      const data = event.data;
      if (!isReply(data)) {
        settle(() => reject(new DocumentError(TEXTS.invalidReply)));
      } else if (data.ok) {
        settle(() => resolve(data.result));
      } else {
        const text = typeof data.message === "string" ? data.message : "";
        settle(() => reject(text.length > 0 ? new Error(text) : new DocumentError(TEXTS.failed)));
      }
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      settle(() => reject(new DocumentError(TEXTS.interrupted)));
    };
    worker.onmessageerror = () => settle(() => reject(new DocumentError(TEXTS.undeliverable)));

    try {
      worker.postMessage(message);
    } catch {
      settle(() => reject(new DocumentError(TEXTS.postFailed)));
    }
  });
}
