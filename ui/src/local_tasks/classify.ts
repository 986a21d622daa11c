// Deciding what a request is: nothing yet, a local PDF merge, a local conversion, or work for the AI, and
// the file format the result is made in.
import {
  CONVERT_VERB,
  EXPLICIT_FORMAT_PATTERNS,
  MERGE_PHRASE,
  TABLE_WORD,
  WORK_WORD,
} from "./patterns";
import type { PlanSource, SourceKind, TargetFormat, TaskPlan } from "./types";

const FORMAT_OF_WORD: Readonly<Record<string, TargetFormat>> = {
  pdf: "pdf",
  word: "docx",
  docx: "docx",
  doc: "docx",
  excel: "xlsx",
  xlsx: "xlsx",
  xls: "xlsx",
  csv: "csv",
  markdown: "md",
};

/** The target format the text names explicitly, or undefined. */
export function detectTargetFormat(text: string): TargetFormat | undefined {
  for (const pattern of EXPLICIT_FORMAT_PATTERNS) {
    const word = pattern.exec(text)?.groups?.format;
    if (word !== undefined) return FORMAT_OF_WORD[word.toLowerCase()];
  }
  return undefined;
}

/** The format a result gets when the text names none. */
export function defaultTargetFormat(sources: readonly { kind: SourceKind }[], text: string): TargetFormat {
  const hasPdfOrDocument = sources.some((source) => source.kind === "pdf" || source.kind === "document");
  if ((TABLE_WORD.test(text) && !hasPdfOrDocument) || sources.some((source) => source.kind === "table")) return "xlsx";
  if (sources.some((source) => source.kind === "document")) return "docx";
  if (sources.length > 0 && sources.every((source) => source.kind === "pdf")) return "pdf";
  return "docx";
}

function withoutFirstMatch(text: string, pattern: RegExp): string | undefined {
  const match = pattern.exec(text);
  if (match === null) return undefined;
  return text.slice(0, match.index) + text.slice(match.index + match[0].length);
}

export function classifyRequest(text: string, sources: readonly PlanSource[]): TaskPlan {
  const request = text.trim();
  if (request.length === 0) return { kind: "need-prompt" };
  const pdfs = sources.filter((source) => source.kind === "pdf").length;
  if (pdfs >= 2) {
    const rest = withoutFirstMatch(request, MERGE_PHRASE);
    if (rest !== undefined && !WORK_WORD.test(rest)) return { kind: "merge-pdf", format: "pdf" };
  }
  const explicit = detectTargetFormat(request);
  const hasWork = WORK_WORD.test(request);
  if (sources.length > 0 && explicit !== undefined && CONVERT_VERB.test(request) && !hasWork) {
    return { kind: "convert", format: explicit };
  }
  return { kind: "ai", format: explicit ?? defaultTargetFormat(sources, request) };
}
