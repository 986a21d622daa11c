// The agent loop: one model call per turn, the requested tools run in the page between turns, until the
// model answers without tools. At most ten turns may use tools (the tenth with tools closed) plus two
// continuations of an answer cut at its length limit.

import type { AiSelection } from "../ai_connection";
import { pickText } from "../shell/language";
import { AGENT_LOOP_TEXTS } from "./texts";
import { utf8Length } from "../workspace/record";
import { cut } from "../agent/text";
import { AgentFailure, abortError } from "./transport";
import type {
  AgentBudget,
  AgentMessage,
  AgentTool,
  AgentTransport,
  HistoryEntry,
  ImagePart,
  LoopEvent,
  LoopResult,
  ToolCall,
  ToolSpec,
  TurnRequest,
} from "./types";

export const AGENT_LIMITS = Object.freeze({
  turns: 10,
  toolCallsPerTurn: 6,
  toolResult: 14_000,
  history: 360_000,
  continuations: 2,
  outputTokens: 24_000,
});

const ACTIVITY_LABEL_LIMIT = 120;
// Tool results longer than this are shortened when the history is over its budget, to this many characters.
const SHORTEN_ABOVE = 600;
const SHORTEN_TO = 500;

export function agentBudgetFor(selection: Pick<AiSelection, "provider" | "local">): AgentBudget {
  if (selection.local) return { history: 48_000, toolResult: 6_000, output: 24_000 };
  switch (selection.provider) {
    case "tavik":
      return { history: 240_000, toolResult: 14_000, output: 24_000 };
    case "anthropic":
      return { history: 1_200_000, toolResult: 14_000, output: 48_000 };
    case "gemini":
      return { history: 1_200_000, toolResult: 14_000, output: 24_000 };
    case "openai":
      return { history: 800_000, toolResult: 14_000, output: 32_000 };
    default:
      return { history: AGENT_LIMITS.history, toolResult: AGENT_LIMITS.toolResult, output: AGENT_LIMITS.outputTokens };
  }
}

// Sizes of messages already measured; a message is never changed in place, only replaced.
const measured = new WeakMap<AgentMessage, number>();

export function messageSize(message: AgentMessage): number {
  let size = measured.get(message);
  if (size === undefined) {
    size = utf8Length(message.content);
    if (message.tool_calls) size += utf8Length(JSON.stringify(message.tool_calls));
    if (message.reasoning_content !== undefined) size += utf8Length(message.reasoning_content);
    measured.set(message, size);
  }
  return size;
}

// Brings the list under `limit` bytes: all reasoning goes first, then long tool results, from the oldest on,
// are shortened to their beginning; the last message and everything else stay as they are.
export function trimHistory(messages: AgentMessage[], limit: number): void {
  let total = 0;
  for (const message of messages) total += messageSize(message);
  if (total <= limit) return;
  for (let i = 0; i < messages.length; i++) {
    const message = messages[i]!;
    if (message.role !== "assistant" || message.reasoning_content === undefined) continue;
    const { reasoning_content: _dropped, ...rest } = message;
    total += messageSize(rest) - messageSize(message);
    messages[i] = rest;
  }
  const marker = pickText(AGENT_LOOP_TEXTS.shortened);
  for (let i = 0; i < messages.length - 1 && total > limit; i++) {
    const message = messages[i]!;
    if (message.role !== "tool" || message.content.length <= SHORTEN_ABOVE) continue;
    const shortened = { ...message, content: `${cut(message.content, SHORTEN_TO)}\n${marker}` };
    total += messageSize(shortened) - messageSize(message);
    messages[i] = shortened;
  }
}

function isJsonObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

function assistantMessage(text: string, toolCalls: ToolCall[] | undefined, reasoning: string | undefined): AgentMessage {
  const message: AgentMessage = { role: "assistant", content: text };
  if (toolCalls) message.tool_calls = toolCalls;
  if (reasoning !== undefined && reasoning !== "") message.reasoning_content = reasoning;
  return message;
}

/**
 * What goes between an answer that was cut and its continuation: a blank where the cut fell between two words
 * (a word or sentence mark before, a capital or digit after), else nothing (the cut fell inside a word or a
 * number, or either side already has white space).
 */
export function seamBetween(before: string, after: string): string {
  const last = before.at(-1);
  const first = after[0];
  if (last === undefined || first === undefined || /\s/u.test(last) || /\s/u.test(first)) return "";
  // Digits on both sides most likely belong to one number.
  if (/\p{N}/u.test(last) && /\p{N}/u.test(first)) return "";
  if (/[\p{Lu}\p{N}]/u.test(first) && /[\p{L}\p{N}.,;:!?)\]»“”"']/u.test(last)) return " ";
  if (/[.,;:!?]/u.test(last) && /[\p{L}\p{N}]/u.test(first)) return " ";
  return "";
}

export interface RunAgentOptions {
  transport: AgentTransport;
  tools: readonly AgentTool[];
  system: string;
  input: string;
  history: readonly HistoryEntry[];
  images?: readonly ImagePart[];
  budget: AgentBudget;
  signal: AbortSignal;
  onEvent(event: LoopEvent): void;
}

export async function runAgent(options: RunAgentOptions): Promise<LoopResult> {
  const { transport, tools, budget, signal, onEvent } = options;
  const user: AgentMessage = { role: "user", content: options.input };
  if (options.images && options.images.length > 0) user.images = [...options.images];
  const messages: AgentMessage[] = [
    { role: "system", content: options.system },
    ...options.history.map((entry): AgentMessage => ({ role: entry.role, content: entry.content })),
    user,
  ];
  const specs: ToolSpec[] = tools.map((tool) => ({
    type: "function",
    function: { name: tool.name, description: tool.description, parameters: tool.parameters },
  }));
  const available = tools.map((tool) => tool.name).join(", ");
  let toolCalls = 0;
  const names: string[] = [];
  let continuations = 0;
  let finalText = "";
  let continuing = false;

  for (let index = 0; ; index++) {
    if (signal.aborted) throw abortError();
    const lastToolTurn = index >= AGENT_LIMITS.turns - 1;
    if (lastToolTurn && index > 0 && finalText === "") {
      messages.push({ role: "user", content: pickText(AGENT_LOOP_TEXTS.nudge) });
    }
    onEvent({ type: "turn", index });
    trimHistory(messages, budget.history);

    const closed = lastToolTurn || continuing;
    const request: TurnRequest = { messages: [...messages], maxTokens: budget.output ?? AGENT_LIMITS.outputTokens };
    if (specs.length > 0) {
      request.tools = specs;
      request.toolChoice = closed ? "none" : "auto";
    }
    let streamed = false;
    // A continuation is joined to the text before it at a word boundary: the blank the cut took along comes back.
    let seam: string | undefined;
    const join = (next: string) => {
      if (seam !== undefined || !continuing || next === "") return;
      seam = seamBetween(finalText, next);
      if (seam !== "") onEvent({ type: "text", text: seam });
    };
    const result = await transport(
      request,
      (piece) => {
        if (piece === "") return;
        join(piece);
        streamed = true;
        onEvent({ type: "text", text: piece });
      },
      signal,
    );
    if (signal.aborted) throw abortError();

    const calls = closed ? [] : result.toolCalls.slice(0, AGENT_LIMITS.toolCallsPerTurn);
    if (calls.length === 0) {
      join(result.text);
      finalText += (seam ?? "") + result.text;
      if (result.finishReason === "length" && result.text.trim() !== "" && continuations < AGENT_LIMITS.continuations) {
        continuations++;
        continuing = true;
        messages.push(assistantMessage(result.text, undefined, result.reasoning));
        messages.push({ role: "user", content: pickText(AGENT_LOOP_TEXTS.continueCut) });
        continue;
      }
      if (finalText.trim() === "") throw new AgentFailure(pickText(AGENT_LOOP_TEXTS.noResult));
      return { text: finalText, turns: index + 1, toolCalls, tools: names, ...(continuations > 0 ? { continued: true as const } : {}) };
    }

    if (streamed || result.text !== "") onEvent({ type: "reset" });
    messages.push(assistantMessage(result.text, calls, result.reasoning));
    for (const call of calls) {
      toolCalls++;
      names.push(call.function.name);
      const content = await runToolCall(call, tools, available, signal, onEvent);
      messages.push({
        role: "tool",
        tool_call_id: call.id,
        content: cut(content === "" ? pickText(AGENT_LOOP_TEXTS.empty) : content, budget.toolResult),
      });
    }
  }
}

async function runToolCall(
  call: ToolCall,
  tools: readonly AgentTool[],
  available: string,
  signal: AbortSignal,
  onEvent: (event: LoopEvent) => void,
): Promise<string> {
  const name = call.function.name;
  const tool = tools.find((candidate) => candidate.name === name);
  if (!tool) return pickText(AGENT_LOOP_TEXTS.unknownTool(name, available));
  let args: unknown;
  try {
    args = JSON.parse(call.function.arguments === "" ? "{}" : call.function.arguments);
  } catch {
    args = undefined;
  }
  if (!isJsonObject(args)) return pickText(AGENT_LOOP_TEXTS.badArguments);
  let label: string;
  try {
    label = cut(String(tool.label(args)), ACTIVITY_LABEL_LIMIT);
  } catch {
    label = pickText(AGENT_LOOP_TEXTS.working);
  }
  onEvent({ type: "activity", tool: name, label });
  try {
    const result = await tool.run(args, signal);
    return typeof result === "string" ? result : String(result ?? "");
  } catch (error) {
    if (signal.aborted) throw abortError();
    return pickText(AGENT_LOOP_TEXTS.toolFailed(failureMessage(error)));
  }
}
