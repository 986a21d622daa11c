// The records of one agent request: the conversation handed to `start_local_ai`, one turn's request and
// result, the tools the loop runs, and what the loop reports.

export interface ImagePart {
  mime: string;
  data: string;
}

export interface FunctionCall {
  name: string;
  arguments: string;
}

export interface ToolCall {
  id: string;
  type: string;
  function: FunctionCall;
  extra_content?: unknown;
}

export interface AgentMessage {
  role: "system" | "user" | "assistant" | "tool";
  content: string;
  tool_calls?: ToolCall[];
  tool_call_id?: string;
  reasoning_content?: string;
  images?: ImagePart[];
}

export interface ToolSpec {
  type: "function";
  function: { name: string; description: string; parameters: Record<string, unknown> };
}

export type ToolChoice = "auto" | "none";

// One turn, loop to transport: `tools` only when there are any, `toolChoice` only together with them.
export interface TurnRequest {
  messages: AgentMessage[];
  tools?: ToolSpec[];
  toolChoice?: ToolChoice;
  maxTokens: number;
}

// One finished turn, transport to loop.
export interface TurnResult {
  text: string;
  toolCalls: ToolCall[];
  reasoning?: string;
  finishReason?: string;
}

export type AgentTransport = (request: TurnRequest, onText: (piece: string) => void, signal: AbortSignal) => Promise<TurnResult>;

// A tool the model may call; it runs in the page between turns and answers with text.
export interface AgentTool {
  name: string;
  description: string;
  parameters: Record<string, unknown>;
  // A short activity text for the arguments.
  label(args: Record<string, unknown>): string;
  run(args: Record<string, unknown>, signal: AbortSignal): string | Promise<string>;
}

export interface AgentBudget {
  // UTF-8 bytes of the message list.
  history: number;
  // Characters kept of one tool result.
  toolResult: number;
  // `maxTokens` of every turn (24,000 when absent).
  output?: number;
}

export type LoopEvent =
  | { type: "turn"; index: number }
  | { type: "text"; text: string }
  | { type: "reset" }
  | { type: "activity"; tool: string; label: string };

export interface LoopResult {
  text: string;
  turns: number;
  toolCalls: number;
  tools: string[];
  // Present when the answer was cut (length limit or a dropped connection) and the model continued it.
  continued?: true;
}

export interface HistoryEntry {
  role: "user" | "assistant";
  content: string;
}
