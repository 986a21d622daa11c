// One request to the agent: the evidence, the tools, the system prompt and the first message are made, the
// loop runs, and its answer is cleaned and becomes either a chat reply or a document with a title.

import type { AiSelection } from "../ai_connection";
import {
  buildAgentInput,
  buildAgentTools,
  buildSystemPrompt,
  citationsFromAnswer,
  selectEvidence,
  type AgentToolContext,
  type EarlierResult,
  type Memory,
  type MemoryAction,
  type Persona,
  type TargetFormat,
  type TaskRequest,
  type ToolSource,
} from "../agent";
import type { CitationRecord } from "../documents";
import { keepKnownCitations } from "../documents/citation_marks";
import { invokeCommand, listenEvent } from "../shell/command_client";
import { errorText } from "../shell/error_text";
import { pickText } from "../shell/language";
import { prepareChatHistory, type ChatHistoryEntry } from "./history";
import { MAX_PICTURES, takesPictures, type AgentPicture } from "./pictures";
import { agentBudgetFor, runAgent } from "./run_agent";
import { AGENT_LOOP_TEXTS } from "./texts";
import { extractTitle } from "./title";
import { AgentFailure, createLocalAiTransport, type LocalAiClient } from "./transport";
import type { AgentTransport } from "./types";

export type RequestEvent =
  | { type: "progress"; message: string }
  | { type: "text"; text: string }
  | { type: "citation"; citation: CitationRecord }
  | { type: "result"; title: string; markdown: string };

export type AgentProgress =
  | { type: "plan"; steps: string[] }
  | { type: "delivery"; format: TargetFormat; title?: string }
  | { type: "memory"; action: MemoryAction; memory: Memory }
  | { type: "reset" }
  | { type: "activity"; label: string; tool: string };

export interface AgentAnswer {
  mode: "chat" | "document";
  // The cleaned answer, trimmed; chat answers only.
  reply?: string;
  format: TargetFormat;
  title?: string;
  turns: number;
  toolCalls: number;
  tools: string[];
  // The answer was cut and continued.
  continued?: true;
}

export interface AnswerWithAgentOptions {
  request: TaskRequest;
  sources: readonly ToolSource[];
  results: readonly EarlierResult[];
  format: TargetFormat;
  history: readonly ChatHistoryEntry[];
  selection: AiSelection;
  persona: Persona;
  images?: readonly AgentPicture[];
  signal: AbortSignal;
  onEvent(event: RequestEvent): void;
  onProgress(progress: AgentProgress): void;
  // The native side the turns go to; the page's command client when absent.
  client?: LocalAiClient;
  // Used instead of a transport made from `client`.
  transport?: AgentTransport;
  now?: () => Date;
}

const THINK_BLOCK = /<think>[\s\S]*?<\/think>/g;
const OPEN_THINK = /<think>[\s\S]*$/;
const LEADING_CLOSE = /^\s*<\/think>/;
const DOCUMENT_START = /^\s*#\s/;

// The answer without the model's thinking and without citation markers that name no evidence. A range or list
// that names some evidence keeps it as one marker per source ("[S1-3]" without S3: "[S1][S2]").
export function cleanAnswer(text: string, evidenceIds: ReadonlySet<string>): string {
  const thoughtless = text.replace(THINK_BLOCK, "").replace(OPEN_THINK, "").replace(LEADING_CLOSE, "");
  // A removed marker takes the blanks before it along, so "gestiegen [S9]." becomes "gestiegen.".
  return keepKnownCitations(thoughtless, (name) => evidenceIds.has(name));
}

// The text a failure of an agent request is shown with; a turn's failure already carries it.
export function agentFailureText(error: unknown, providerLabel?: string): string {
  if (error instanceof AgentFailure) return error.message;
  return errorText(error, providerLabel);
}

const pageClient: LocalAiClient = { invokeCommand, listenEvent };

export async function answerWithAgent(options: AnswerWithAgentOptions): Promise<AgentAnswer> {
  const { request, selection, signal, onEvent, onProgress } = options;
  const now = options.now ?? (() => new Date());
  const evidence = selectEvidence(request);
  const context: AgentToolContext = {
    sources: [...options.sources],
    results: [...options.results],
    evidence,
    delivery: { format: options.format },
    memories: [...options.persona.memories],
    learn: options.persona.learn,
    onPlan: (steps) => onProgress({ type: "plan", steps: [...steps] }),
    onDelivery: ({ format, title }) => onProgress(title === undefined ? { type: "delivery", format } : { type: "delivery", format, title }),
    onMemory: (action, memory) => onProgress({ type: "memory", action, memory }),
    now,
  };
  const pictures = takesPictures(selection) ? (options.images ?? []).slice(0, MAX_PICTURES) : [];
  const system = buildSystemPrompt(now(), { format: options.format, sources: options.sources.length, persona: options.persona });
  const input = buildAgentInput(
    request,
    evidence,
    options.sources,
    pictures.map((picture) => picture.name),
  );
  const transport = options.transport ?? createLocalAiTransport(selection, options.client ?? pageClient);

  onEvent({ type: "progress", message: pickText(AGENT_LOOP_TEXTS.thinking) });
  const loop = await runAgent({
    transport,
    tools: buildAgentTools(context),
    system,
    input,
    history: prepareChatHistory(options.history),
    images: pictures.map((picture) => picture.image),
    budget: agentBudgetFor(selection),
    signal,
    onEvent: (event) => {
      if (event.type === "text") onEvent({ type: "text", text: event.text });
      else if (event.type === "reset") onProgress({ type: "reset" });
      else if (event.type === "activity") onProgress({ type: "activity", label: event.label, tool: event.tool });
    },
  });

  const cleaned = cleanAnswer(loop.text, new Set(evidence.map((entry) => entry.id)));
  for (const citation of citationsFromAnswer(cleaned, evidence)) onEvent({ type: "citation", citation });
  const { delivery } = context;
  const counts = { turns: loop.turns, toolCalls: loop.toolCalls, tools: loop.tools, ...(loop.continued ? { continued: true as const } : {}) };
  if (!delivery.document && !DOCUMENT_START.test(cleaned)) {
    const answer: AgentAnswer = { mode: "chat", reply: cleaned.trim(), format: delivery.format, ...counts };
    if (delivery.title !== undefined) answer.title = delivery.title;
    return answer;
  }
  if (!delivery.document) onProgress({ type: "delivery", format: delivery.format });
  const extracted = extractTitle(cleaned);
  const given = delivery.title?.trim() ?? "";
  const title = given !== "" ? given : extracted.title;
  // An answer that was nothing but thinking gives no document; the caller reports the missing version.
  if (cleaned.trim() !== "") onEvent({ type: "result", title, markdown: extracted.body });
  return { mode: "document", format: delivery.format, title, ...counts };
}
