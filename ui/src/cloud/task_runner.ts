// Runs one cloud task: starts it, hands each accepted event on, resumes the same server task after an
// interruption from the last accepted event, and cancels it when the user or the time limit ends the run.
import { invokeCommand, isDesktop, listenEvent } from "../shell/command_client";
import { abortError, isObject } from "./errors";
import {
  TASK_MAX_ATTEMPTS,
  TASK_RECONNECT_DELAY_MS,
  TASK_RUN_TIMEOUT_MS,
  TASK_STREAM_TEXTS as T,
  TaskStreamCursor,
  TaskStreamError,
  parseTaskEventBlock,
  type TaskEvent,
  type TaskRequest,
} from "./task_stream";
import { cloudFetch, type CloudAddresses, type CloudChannel } from "./transport";

export const TASK_EVENT = "tavik:task-event";
const MAX_STREAM_BYTES = 4_194_304;
const MAX_BLOCK_CHARACTERS = 262_144;
const CANCEL_TIMEOUT_MS = 10_000;

export interface TaskChannel extends CloudChannel {
  listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

const pageChannel = (): TaskChannel => ({
  isDesktop,
  invokeCommand,
  listenEvent,
  fetch: (input, init) => globalThis.fetch(input, init),
});

type Deliver = (event: unknown, id: string | undefined | null) => void;

interface Attempt {
  settings: CloudAddresses;
  token: string;
  request: TaskRequest;
  cursor: TaskStreamCursor;
  deliver: Deliver;
  signal: AbortSignal;
  channel: TaskChannel;
}

function nativeAttempt({ settings, request, cursor, deliver, signal, channel }: Attempt): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    let open = true;
    let unlisten: (() => void) | undefined;
    const finish = (error?: unknown) => {
      if (!open) return;
      open = false;
      signal.removeEventListener("abort", onAbort);
      unlisten?.();
      unlisten = undefined;
      if (error === undefined) resolve();
      else reject(error);
    };
    const onAbort = () => finish(signal.reason);
    signal.addEventListener("abort", onAbort);
    channel
      .listenEvent(TASK_EVENT, (payload) => {
        if (!open || !isObject(payload) || payload.requestId !== request.requestId) return;
        try {
          deliver(payload.event, typeof payload.eventId === "string" ? payload.eventId : null);
          if (cursor.complete) finish();
        } catch (error) {
          finish(error);
        }
      })
      .then(
        (remove) => {
          if (!open) {
            remove();
            return;
          }
          unlisten = remove;
          if (signal.aborted) {
            finish(signal.reason);
            return;
          }
          channel
            .invokeCommand("start_task", {
              request,
              resumeAfter: cursor.cursor ?? null,
              expectedOrigin: new URL(settings.apiUrl).origin,
            })
            .catch((error: unknown) => {
              const record = isObject(error) ? error : {};
              const message = typeof record.message === "string" && record.message !== "" ? record.message : T.notStarted;
              finish(new TaskStreamError(message, record.code === "NETWORK_ERROR" || record.code === "STREAM_INCOMPLETE"));
            });
        },
        (error: unknown) => finish(error),
      );
  });
}

async function directAttempt({ settings, token, request, cursor, deliver, signal, channel }: Attempt): Promise<void> {
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    Accept: "text/event-stream",
    Authorization: `Bearer ${token}`,
  };
  if (cursor.cursor !== undefined) headers["Last-Event-ID"] = cursor.cursor;
  let response: Response;
  try {
    response = await cloudFetch(settings, "/v1/tasks", { method: "POST", headers, body: JSON.stringify(request), signal }, "api", channel);
  } catch (error) {
    if (signal.aborted) throw signal.reason;
    throw new TaskStreamError(T.sendFailed, true);
  }
  if (response.status < 200 || response.status > 299) {
    let body: unknown = {};
    try {
      body = await response.json();
    } catch {
      body = {};
    }
    const record = isObject(body) ? body : {};
    const inner = isObject(record.error) ? record.error.message : undefined;
    const message =
      response.status === 401
        ? T.expired
        : typeof record.message === "string"
          ? record.message
          : typeof inner === "string"
            ? inner
            : T.requestFailed(response.status);
    throw new TaskStreamError(message);
  }
  if (!(response.headers.get("content-type") ?? "").startsWith("text/event-stream")) throw new TaskStreamError(T.noStream);
  if (!response.body) throw new TaskStreamError(T.noBody);
  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8", { fatal: true });
  let total = 0;
  let pending = "";
  try {
    while (!cursor.complete) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch {
        if (signal.aborted) throw signal.reason;
        throw new TaskStreamError(T.readFailed, true);
      }
      if (chunk.done) throw new TaskStreamError(T.cutShort, true);
      total += chunk.value.byteLength;
      if (total > MAX_STREAM_BYTES) throw new TaskStreamError(T.streamSize);
      try {
        pending += decoder.decode(chunk.value, { stream: true });
      } catch {
        throw new TaskStreamError(T.streamText);
      }
      const pieces = pending.split(/\r?\n\r?\n/);
      pending = pieces.pop() ?? "";
      if (pending.length > MAX_BLOCK_CHARACTERS) throw new TaskStreamError(T.eventSize);
      for (const block of pieces) {
        if (block.length > MAX_BLOCK_CHARACTERS) throw new TaskStreamError(T.eventSize);
        const parsed = parseTaskEventBlock(block);
        if (parsed) deliver(parsed.data, parsed.id);
        if (cursor.complete) break;
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

function wait(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

// Resolves once the task completed ("done" or "error" accepted); rejects with an abort's reason or a
// TaskStreamError. `onEvent` gets every accepted event once, in order, and the runner's progress notes.
export async function runCloudTask(
  settings: CloudAddresses,
  token: string,
  request: TaskRequest,
  onEvent: (event: TaskEvent) => void,
  signal: AbortSignal,
  channel: TaskChannel = pageChannel(),
): Promise<void> {
  if (signal.aborted) throw abortError();
  const cursor = new TaskStreamCursor();
  const own = new AbortController();
  const onCallerAbort = () => own.abort(abortError());
  signal.addEventListener("abort", onCallerAbort);
  const timer = setTimeout(() => own.abort(new TaskStreamError(T.timeLimit)), TASK_RUN_TIMEOUT_MS);
  const cancelServerTask = () => {
    if (channel.isDesktop) {
      channel.invokeCommand("cancel_task", { requestId: request.requestId, taskId: cursor.taskId ?? null }).catch(() => {});
      return;
    }
    if (cursor.taskId === undefined) return;
    cloudFetch(
      settings,
      `/v1/tasks/${cursor.taskId}/cancel`,
      {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: "{}",
        signal: AbortSignal.timeout(CANCEL_TIMEOUT_MS),
      },
      "api",
      channel,
    ).catch(() => {});
  };
  own.signal.addEventListener("abort", cancelServerTask, { once: true });
  const deliver: Deliver = (event, id) => {
    if (own.signal.aborted) throw own.signal.reason;
    const accepted = cursor.accept(event, id);
    if (accepted) onEvent(accepted);
  };
  const attempt = channel.isDesktop ? nativeAttempt : directAttempt;
  try {
    for (let number = 1; ; number += 1) {
      if (own.signal.aborted) throw own.signal.reason;
      try {
        await attempt({ settings, token, request, cursor, deliver, signal: own.signal, channel });
        if (!cursor.complete) throw new TaskStreamError(T.cutShort, true);
        return;
      } catch (error) {
        if (own.signal.aborted) throw own.signal.reason;
        if (!(error instanceof TaskStreamError) || !error.retryable || number >= TASK_MAX_ATTEMPTS) throw error;
        onEvent({ type: "progress", message: T.reconnecting });
        await wait(TASK_RECONNECT_DELAY_MS, own.signal);
      }
    }
  } catch (error) {
    if (!own.signal.aborted) own.abort(error);
    throw error;
  } finally {
    clearTimeout(timer);
    signal.removeEventListener("abort", onCallerAbort);
  }
}
