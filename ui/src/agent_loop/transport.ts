// One agent turn as one `start_local_ai` call, answered by the `tavik:local-ai` events of its request id.

import type { AiSelection } from "../ai_connection";
import { errorCode, errorText } from "../shell/error_text";
import { pickText } from "../shell/language";
import { AGENT_LOOP_TEXTS } from "./texts";
import type { AgentTransport, ToolCall, TurnResult } from "./types";

export const LOCAL_TURN_TIMEOUT_MS = 900_000;
export const REMOTE_TURN_TIMEOUT_MS = 600_000;

export interface LocalAiClient {
  invokeCommand<T = unknown>(command: string, args?: object): Promise<T>;
  listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

// A failed turn: the text the user reads, with the native code when there is one.
export class AgentFailure extends Error {
  readonly code: string | undefined;
  constructor(message: string, code?: string) {
    super(message);
    this.name = "AgentFailure";
    this.code = code;
  }
}

export function abortError(): DOMException {
  return new DOMException(pickText(AGENT_LOOP_TEXTS.aborted), "AbortError");
}

export function isAbortError(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Tool calls as the native side sends them; anything without an id and a named function is left out.
function readToolCalls(value: unknown): ToolCall[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (call): call is ToolCall =>
      isObject(call) &&
      typeof call.id === "string" &&
      typeof call.type === "string" &&
      isObject(call.function) &&
      typeof call.function.name === "string" &&
      typeof call.function.arguments === "string",
  );
}

function failure(error: unknown, label: string): AgentFailure {
  return new AgentFailure(errorText(error, label), errorCode(error));
}

export interface TransportOptions {
  // The time a turn may take before it fails (defaults: 900 s local, 600 s otherwise).
  timeoutMs?: number;
}

export function createLocalAiTransport(selection: AiSelection, client: LocalAiClient, options: TransportOptions = {}): AgentTransport {
  const timeoutMs = options.timeoutMs ?? (selection.local ? LOCAL_TURN_TIMEOUT_MS : REMOTE_TURN_TIMEOUT_MS);
  return (request, onText, signal) =>
    new Promise<TurnResult>((resolve, reject) => {
      if (signal.aborted) {
        reject(abortError());
        return;
      }
      const requestId = crypto.randomUUID();
      let settled = false;
      let text = "";
      let unlisten: (() => void) | undefined;
      const cancelRun = () => void client.invokeCommand("cancel_local_ai", { requestId }).catch(() => undefined);

      const settle = (finish: () => void) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        signal.removeEventListener("abort", onAbort);
        unlisten?.();
        unlisten = undefined;
        finish();
      };
      // A turn that takes too long also stops the native run, so that its place among the running
      // requests is free for the next one.
      const timer = setTimeout(() => {
        if (settled) return;
        cancelRun();
        settle(() => reject(new AgentFailure(pickText(AGENT_LOOP_TEXTS.timedOut))));
      }, timeoutMs);
      const onAbort = () => {
        if (settled) return;
        cancelRun();
        settle(() => reject(abortError()));
      };
      signal.addEventListener("abort", onAbort);

      const onEvent = (payload: unknown) => {
        if (settled || !isObject(payload) || payload.requestId !== requestId) return;
        switch (payload.kind) {
          case "text":
            if (typeof payload.text === "string" && payload.text !== "") {
              text += payload.text;
              onText(payload.text);
            }
            return;
          case "done": {
            const turn = isObject(payload.turn) ? payload.turn : {};
            const result: TurnResult = { text, toolCalls: readToolCalls(turn.toolCalls) };
            if (typeof turn.reasoning === "string") result.reasoning = turn.reasoning;
            if (typeof turn.finishReason === "string") result.finishReason = turn.finishReason;
            settle(() => resolve(result));
            return;
          }
          case "error":
          case "cancelled":
            settle(() => reject(failure({ code: payload.code, message: payload.message }, selection.label)));
            return;
          default:
        }
      };

      client.listenEvent("tavik:local-ai", onEvent).then(
        (remove) => {
          if (settled) {
            remove();
            return;
          }
          unlisten = remove;
          const args: Record<string, unknown> = { requestId, messages: request.messages };
          if (request.tools) args.tools = request.tools;
          args.provider = selection.provider;
          args.model = selection.model;
          args.effort = selection.effort;
          args.maxTokens = request.maxTokens;
          args.toolChoice = request.toolChoice ?? "auto";
          client.invokeCommand("start_local_ai", args).catch((error: unknown) => settle(() => reject(failure(error, selection.label))));
        },
        (error: unknown) => settle(() => reject(failure(error, selection.label))),
      );
    });
}
