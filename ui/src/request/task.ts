// The record of the request that runs (or last ran) in a window, and the changes of its steps.
import type { CitationRecord } from "../documents/citations";
import type { TargetFormat, TaskPlan } from "../local_tasks";
import type { ResultFile } from "./produce";

export type { TaskPlan };

export type StepId = "read" | "ocr" | "work" | "think" | "file";
export type StepState = "pending" | "active" | "done" | "failed";

export interface TaskStep {
  id: StepId;
  label: string;
  state: StepState;
}

export type TaskStatus = "running" | "done" | "cancelled" | "failed";

/** The mascot states the pipeline reports. */
export type PipelineMascot = "idle" | "reading" | "thinking" | "writing" | "success" | "needsAttention" | "error";

export interface Task {
  id: string;
  prompt: string;
  plan: TaskPlan;
  mode: "chat" | "document";
  format: TargetFormat;
  title?: string;
  steps: TaskStep[];
  status: TaskStatus;
  stream: string;
  citations: CitationRecord[];
  warnings: string[];
  /** The request went out without any source while the workspace holds some (none was selected). */
  withoutMaterial?: boolean;
  sourceIds: string[];
  /** The user's and the assistant's message ids, once the conversation holds them. */
  messageIds: string[];
  activity: string;
  activityTool: string;
  /** Pieces of streamed text so far (each one makes the mascot talk). */
  talkPulses: number;
  agentPlan: string[];
  reply?: string;
  documentId?: string;
  file?: ResultFile;
  fileVersion?: string;
  error?: string;
  needsSetup?: boolean;
}

/** Marks a step active; any other active step becomes done. */
export function activateStep(steps: readonly TaskStep[], id: StepId, label?: string): TaskStep[] {
  return steps.map((step) => {
    if (step.id === id) return { ...step, state: "active", ...(label !== undefined ? { label } : {}) };
    return step.state === "active" ? { ...step, state: "done" } : step;
  });
}

/** Changes one step's state (and label). */
export function setStep(steps: readonly TaskStep[], id: StepId, state: StepState, label?: string): TaskStep[] {
  return steps.map((step) => (step.id === id ? { ...step, state, ...(label !== undefined ? { label } : {}) } : step));
}

/** The steps of a finished task: done turns pending steps done; a failure or a cancel fails the active one. */
export function finishSteps(steps: readonly TaskStep[], status: Exclude<TaskStatus, "running">): TaskStep[] {
  return steps.map((step) => {
    if (status === "done") return step.state === "pending" || step.state === "active" ? { ...step, state: "done" } : step;
    return step.state === "active" ? { ...step, state: "failed" } : step;
  });
}

/**
 * The state the result view's mascot shows: the window's state while the request runs or while it reports
 * something of its own (a save), else what the request came to.
 */
export function resultMascot(task: Task | null, window: string): string {
  if (task?.status === "running") return window;
  if (["needsAttention", "error", "writing", "success"].includes(window)) return window;
  if (task?.status === "failed") return task.needsSetup ? "needsAttention" : "error";
  if (task?.status === "done") return "success";
  return "idle";
}
