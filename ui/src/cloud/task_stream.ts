// The records of a cloud task and the strict reading of its event stream: the event blocks, the event ids and
// the cursor that accepts each event once, in order.
import { z } from "zod";

import { CitationRecordSchema, ContextItemSchema, UuidSchema } from "../documents";
import { pickText, type LocalizedText } from "../shell/language";

export const TASK_RUN_TIMEOUT_MS = 180_000;
export const TASK_RECONNECT_DELAY_MS = 250;
export const TASK_MAX_ATTEMPTS = 3;
export const TASK_OUTPUT_CHARS = 200_000;
const MAX_SEQUENCE = 2_049;
const CONTEXT_CHARACTERS = 200_000;

export class TaskStreamError extends Error {
  readonly retryable: boolean;

  constructor(message: LocalizedText | string, retryable = false) {
    super(typeof message === "string" ? message : pickText(message));
    this.name = "TaskStreamError";
    this.retryable = retryable;
  }
}

export const TASK_STREAM_TEXTS = {
  timeLimit: "Die Anfrage hat das Zeitlimit erreicht. Deine Frage bleibt erhalten.",
  cutShort: "Die Verbindung wurde vor Abschluss unterbrochen. Deine Frage bleibt erhalten.",
  reconnecting: "Verbindung wird zur selben Aufgabe wiederhergestellt …",
  notStarted: "Die Aufgabe konnte nicht gestartet werden.",
  sendFailed: "Die Cloud-Verbindung wurde unterbrochen.",
  expired: "Deine Anmeldung ist abgelaufen. Melde dich erneut an; deine Frage bleibt erhalten.",
  requestFailed: (status: number) => `Cloud-Anfrage fehlgeschlagen (${status}).`,
  noStream: "Der Dienst hat keinen Aufgaben-Stream geliefert.",
  noBody: "Der Antwort-Stream fehlt.",
  readFailed: "Die Antwortverbindung wurde unterbrochen.",
  streamSize: "Der Aufgaben-Stream überschreitet das Größenlimit.",
  streamText: "Der Aufgaben-Stream enthält ungültigen Text.",
  eventSize: "Ein Aufgabenereignis überschreitet das Größenlimit.",
  manyIds: { de: "Das Aufgabenereignis hat mehrere Ereignis-IDs.", en: "The task event has more than one event ID." },
  badJson: { de: "Das Aufgabenereignis enthält ungültiges JSON.", en: "The task event contains invalid JSON." },
  badId: { de: "Der Aufgaben-Stream enthält eine ungültige Ereignis-ID.", en: "The task stream contains an invalid event ID." },
  badContent: { de: "Der Aufgaben-Stream enthält ungültige Inhalte.", en: "The task stream contains invalid content." },
  missingId: { de: "Die Ereignis-ID fehlt im Aufgaben-Stream.", en: "The task stream is missing an event ID." },
  otherTask: { de: "Der Ereigniszeiger gehört zu einer anderen Aufgabe.", en: "The event cursor belongs to a different task." },
  taskIdMismatch: { de: "Die Aufgaben-ID im Stream ist inkonsistent.", en: "The task ID in the stream is inconsistent." },
  changedRepeat: { de: "Ein wiederholtes Aufgabenereignis hat seinen Inhalt geändert.", en: "A repeated task event changed its content." },
  afterDone: { de: "Nach dem Abschluss wurde weiterer Aufgabeninhalt geliefert.", en: "More task content arrived after the task had finished." },
  gap: { de: "Im Aufgaben-Stream fehlen Ereignisse.", en: "Events are missing from the task stream." },
  outputLimit: { de: "Der Aufgaben-Stream überschreitet das Ausgabelimit.", en: "The task stream exceeds the output limit." },
} as const;
const T = TASK_STREAM_TEXTS;

export const TaskRequestSchema = z
  .strictObject({
    requestId: UuidSchema,
    prompt: z.string().min(1).max(8_000),
    context: z.array(ContextItemSchema).max(12),
    research: z.boolean().default(false),
  })
  .superRefine((request, context) => {
    let total = 0;
    for (const item of request.context) {
      total += item.text.length;
      for (const page of item.pages ?? []) total += page.text.length;
    }
    if (total > CONTEXT_CHARACTERS) context.addIssue({ code: "custom", message: "Context exceeds 200000 characters including pages" });
  });
export type TaskRequest = z.input<typeof TaskRequestSchema>;

export const TaskEventSchema = z.discriminatedUnion("type", [
  z.strictObject({ type: z.literal("start"), taskId: UuidSchema }),
  z.strictObject({ type: z.literal("progress"), message: z.string().min(1).max(2_000) }),
  z.strictObject({ type: z.literal("text"), text: z.string().min(1).max(TASK_OUTPUT_CHARS) }),
  z.strictObject({ type: z.literal("citation"), citation: CitationRecordSchema }),
  z.strictObject({ type: z.literal("result"), title: z.string().min(1).max(240), markdown: z.string().min(1).max(200_000) }),
  z.strictObject({ type: z.literal("done"), taskId: UuidSchema }),
  z.strictObject({ type: z.literal("error"), code: z.string().min(1).max(128), message: z.string().min(1).max(2_000) }),
]);
export type TaskEvent = z.infer<typeof TaskEventSchema>;

const CURSOR_FORM = /^([0-9a-f-]{36}):(\d{1,4})$/i;

// The server task id (lower case) and the sequence of an event id.
export function parseEventCursor(text: string): { taskId: string; sequence: number } {
  const match = CURSOR_FORM.exec(text);
  const sequence = match ? Number(match[2]) : 0;
  if (!match || !UuidSchema.safeParse(match[1]).success || sequence < 1 || sequence > MAX_SEQUENCE) {
    throw new TaskStreamError(T.badId);
  }
  return { taskId: match[1]!.toLowerCase(), sequence };
}

// One block of the event stream: its id (the first "id:" line) and its data as JSON; undefined without data.
export function parseTaskEventBlock(block: string): { id: string | undefined; data: unknown } | undefined {
  const ids: string[] = [];
  const data: string[] = [];
  for (const line of block.split(/\r?\n/)) {
    if (line.startsWith("id:")) ids.push(line.slice(3).trim());
    else if (line.startsWith("data:")) data.push(line.slice(5).replace(/^\s+/, ""));
  }
  if (data.length === 0) return undefined;
  if (ids.length > 1) throw new TaskStreamError(T.manyIds);
  try {
    return { id: ids[0], data: JSON.parse(data.join("\n")) };
  } catch {
    throw new TaskStreamError(T.badJson);
  }
}

// Error codes of an event without id after which the same task may be resumed.
const RESUMABLE_CODES = new Set(["stream_failed", "NETWORK_ERROR", "STREAM_INCOMPLETE"]);

// Accepts each event of one run once and in order, across reconnects.
export class TaskStreamCursor {
  taskId: string | undefined;
  cursor: string | undefined;
  sequence = 0;
  readonly seen = new Map<number, string>();
  complete = false;
  outputCharacters = 0;

  // The accepted event, or undefined for a repeat; throws a TaskStreamError for anything else.
  accept(event: unknown, id: string | undefined | null): TaskEvent | undefined {
    const checked = TaskEventSchema.safeParse(event);
    if (!checked.success) throw new TaskStreamError(T.badContent);
    const value = checked.data;
    if (id === undefined || id === null) {
      if (value.type === "error") throw new TaskStreamError(value.message, RESUMABLE_CODES.has(value.code));
      throw new TaskStreamError(T.missingId);
    }
    const { taskId, sequence } = parseEventCursor(id);
    if (this.taskId !== undefined && this.taskId !== taskId) throw new TaskStreamError(T.otherTask);
    if ((value.type === "start" || value.type === "done") && value.taskId.toLowerCase() !== taskId) {
      throw new TaskStreamError(T.taskIdMismatch);
    }
    const text = JSON.stringify(value);
    if (sequence <= this.sequence) {
      if (this.seen.get(sequence) !== text) throw new TaskStreamError(T.changedRepeat);
      return undefined;
    }
    if (this.complete) throw new TaskStreamError(T.afterDone);
    if (sequence !== this.sequence + 1) throw new TaskStreamError(T.gap);
    if (value.type === "text") {
      this.outputCharacters += value.text.length;
      if (this.outputCharacters > TASK_OUTPUT_CHARS) throw new TaskStreamError(T.outputLimit);
    }
    this.taskId = taskId;
    this.sequence = sequence;
    this.cursor = `${taskId}:${sequence}`;
    this.seen.set(sequence, text);
    if (value.type === "done" || value.type === "error") this.complete = true;
    return value;
  }
}
