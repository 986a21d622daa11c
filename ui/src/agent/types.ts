// Records shared by the agent's input, its evidence and its tools.
import type { ContextItem, Workbook } from "../documents";
import type { Language } from "../shell/language";
import type { Memory } from "../workspace/record";

export type { Memory };

export const TARGET_FORMATS = ["pdf", "docx", "xlsx", "csv", "md"] as const;
export type TargetFormat = (typeof TARGET_FORMATS)[number];

/** One request to the agent (or to a cloud task): the prompt and the sources, each cut to the request. */
export interface TaskRequest {
  requestId: string;
  prompt: string;
  context: ContextItem[];
  research: boolean;
}

/** An excerpt the model may cite as "[S{n}]"; ids never change once given. */
export interface EvidenceEntry {
  id: string;
  contextId: string;
  name: string;
  hash: string;
  page?: number;
  quote: string;
  sourceUrl?: string;
}

/** A source as the tools see it; its id `Q{n}` is its 1-based position in the list. */
export interface ToolSource {
  contextId: string;
  name: string;
  /** The display word of the source's kind ("PDF", "Tabelle" / "Table", …). */
  kind: string;
  hash: string;
  text: string;
  pages?: { number: number; text: string }[];
  table?: Workbook;
  /** The source's address, only when it uses the secure scheme. */
  sourceUrl?: string;
}

/** An earlier result; its id `R{n}` is its 1-based position (newest first, at most 20). */
export interface EarlierResult {
  id: string;
  title: string;
  updatedAt: string;
  /** The document as Markdown with its title line and its sources section. */
  markdown: () => string;
}

export interface Delivery {
  format: TargetFormat;
  /** Set once `create_document` ran. */
  document?: boolean;
  title?: string;
}

export type MemoryAction = "saved" | "forgotten";

export interface AgentToolContext {
  sources: ToolSource[];
  results: EarlierResult[];
  /** Shared with the request: the entries of `selectEvidence`, to which the tools append. */
  evidence: EvidenceEntry[];
  delivery: Delivery;
  /** Changed in place by `remember` and `forget_memory`. */
  memories: Memory[];
  learn: boolean;
  onPlan?: (steps: string[]) => void;
  onDelivery?: (delivery: { format: TargetFormat; title?: string }) => void;
  onMemory?: (action: MemoryAction, memory: Memory) => void;
  /** The language of descriptions and results; the interface language when absent. */
  language?: Language;
  /** The clock of `list_results` and `remember`; the system clock when absent. */
  now?: () => Date;
}

/** A JSON Schema object describing a tool's arguments. */
export type ToolParameters = {
  type: "object";
  properties: Record<string, Record<string, unknown>>;
  required?: string[];
};

export type ToolArguments = Record<string, unknown>;

export interface AgentTool {
  name: string;
  description: string;
  parameters: ToolParameters;
  /** A short activity text for these arguments. */
  label: (args: ToolArguments) => string;
  /** The result text; a failure throws an `Error` whose message the loop shows as "Fehler: …" / "Error: …". */
  run: (args: ToolArguments, signal?: AbortSignal) => string | Promise<string>;
}

export interface Persona {
  aboutMe: string;
  memories: Memory[];
  learn: boolean;
}
