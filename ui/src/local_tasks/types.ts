// What a request is before any AI is involved, and the formats a result can be made in.
import type { ContextItem } from "../documents/context";

export type SourceKind = ContextItem["kind"];

export type TargetFormat = "pdf" | "docx" | "xlsx" | "csv" | "md";

export type TaskPlan =
  | { kind: "need-prompt" }
  | { kind: "merge-pdf"; format: "pdf" }
  | { kind: "convert"; format: TargetFormat }
  | { kind: "ai"; format: TargetFormat };

/** What classification looks at of a chosen source. */
export interface PlanSource {
  kind: SourceKind;
  name: string;
}

export const FORMAT_LABELS: Readonly<Record<TargetFormat, string>> = Object.freeze({
  pdf: "PDF",
  docx: "Word",
  md: "Markdown",
  xlsx: "Excel",
  csv: "CSV",
});

/** The longest request text: the input accepts no more and requests are cut to it. */
export const REQUEST_TEXT_LIMIT = 7_400;
