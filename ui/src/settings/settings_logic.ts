// The settings page's decisions, apart from its controls: the "about you" copy, the remembered entries, the
// retention choice, the version row and the update check with its safeguard before an install.

import { errorCode } from "../shell/error_text";
import { pickText, type Language, type LocalizedText } from "../shell/language";
import { RETENTION_DAYS, type Memory } from "../workspace/record";
import { SETTINGS_TEXTS as T } from "./texts";

export const ABOUT_ME_LIMIT = 1_500;

// What leaving the "about you" field stores: the copy trimmed and cut to the limit, or nothing when that is
// what is stored already.
export function aboutMeToStore(copy: string, stored: string): string | undefined {
  const next = copy.trim().slice(0, ABOUT_ME_LIMIT);
  return next === stored ? undefined : next;
}

// Newest first; entries whose time cannot be read keep their place after the readable ones.
export function memoriesNewestFirst(memories: unknown): Memory[] {
  if (!Array.isArray(memories)) return [];
  const time = (memory: Memory) => {
    const value = Date.parse(memory.createdAt);
    return Number.isNaN(value) ? -Infinity : value;
  };
  return [...(memories as Memory[])].sort((a, b) => time(b) - time(a));
}

export function forgetLabel(text: string, language: Language): string {
  return language === "de" ? `„${text}“ vergessen` : `Forget "${text}"`;
}

// The value the retention selection shows: one of the offered ones, else "until I delete it".
export function retentionShown(stored: unknown): number {
  return (RETENTION_DAYS as readonly unknown[]).includes(stored) ? (stored as number) : 0;
}

// Whether choosing `next` keeps content for a shorter time than `current` does, which is asked first.
export function retentionShortens(current: number, next: number): boolean {
  return next > 0 && (current === 0 || current > next);
}

export function retentionQuestion(days: number): string {
  return pickText({
    de: `Inhalte, die seit ${days} Tagen nicht geändert wurden, werden automatisch aus Tavik entfernt. Deine Originaldateien bleiben erhalten.`,
    en: `Content that hasn't changed for ${days} days is removed from Tavik automatically. Your original files stay untouched.`,
  });
}

// The text of a failure: an error's message, an object's message, a plain text, else `fallback`.
export function failureMessage(error: unknown, fallback: LocalizedText): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  if (error !== null && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return pickText(fallback);
}

export type UpdateState = "not-configured" | "ready" | "up-to-date" | "available";

export interface UpdateStatus {
  state: UpdateState;
  currentVersion?: string;
  updateId?: string;
  version?: string;
}

const UPDATE_STATES: readonly string[] = ["not-configured", "ready", "up-to-date", "available"];

// A native reply as an update status, or nothing when it is not one.
export function parseUpdateStatus(value: unknown): UpdateStatus | undefined {
  if (value === null || typeof value !== "object") return undefined;
  const raw = value as Record<string, unknown>;
  if (typeof raw.state !== "string" || !UPDATE_STATES.includes(raw.state)) return undefined;
  const status: UpdateStatus = { state: raw.state as UpdateState };
  for (const key of ["currentVersion", "updateId", "version"] as const) {
    if (typeof raw[key] === "string") status[key] = raw[key];
  }
  return status;
}

export interface AppInfo {
  version?: string;
  os?: string;
  arch?: string;
}

export function parseAppInfo(value: unknown): AppInfo {
  if (value === null || typeof value !== "object") return {};
  const raw = value as Record<string, unknown>;
  const info: AppInfo = {};
  for (const key of ["version", "os", "arch"] as const) {
    if (typeof raw[key] === "string" && raw[key] !== "") info[key] = raw[key];
  }
  return info;
}

export interface VersionRow {
  value: string;
  detail: string;
  button: boolean;
}

export function versionRow(status: UpdateStatus | undefined, info: AppInfo, message: string, desktop: boolean): VersionRow {
  const value = status?.currentVersion || info.version || "1.0.0";
  let detail = "";
  if (message !== "") detail = message;
  else if (status?.state === "not-configured") detail = pickText(T.updatesNotSetUp);
  else if (info.os) detail = info.arch ? `${info.os} · ${info.arch}` : info.os;
  return { value, detail, button: desktop && status !== undefined && status.state !== "not-configured" };
}

export interface UpdateCheckDeps {
  check(): Promise<unknown>;
  confirm(question: string): boolean;
  // The safeguard before an install: fails when the workspace is busy or cannot be saved.
  prepare(): Promise<void>;
  install(updateId: string): Promise<unknown>;
  setStatus(status: UpdateStatus): void;
}

// One check with its install dialogue; resolves with the message the version row shows.
export async function runUpdateCheck(deps: UpdateCheckDeps): Promise<string> {
  try {
    const status = parseUpdateStatus(await deps.check());
    if (!status) throw new Error(pickText(T.updateUnreachable));
    deps.setStatus(status);
    if (status.state === "available" && status.updateId) {
      if (!deps.confirm(updateQuestion(status.version ?? ""))) return "";
      await deps.prepare();
      try {
        await deps.install(status.updateId);
      } catch (error) {
        // The new version is in place; only starting it failed.
        if (errorCode(error) === "UPDATE_RESTART_FAILED") return pickText(T.updateRestartFailed);
        throw error;
      }
      return "";
    }
    return status.state === "up-to-date" ? pickText(T.upToDate) : "";
  } catch (error) {
    return failureMessage(error, T.updateUnreachable);
  }
}

export function updateQuestion(version: string): string {
  return pickText({
    de: `Tavik ${version} installieren? Die App startet danach neu.`,
    en: `Install Tavik ${version}? The app restarts afterwards.`,
  });
}

export interface SafeguardDeps {
  requestRunning(): boolean;
  intakeRunning(): boolean;
  editValid(): boolean;
  saveNow(): Promise<void>;
}

// Before an install: nothing runs and the workspace is stored.
export async function prepareUpdate(deps: SafeguardDeps): Promise<void> {
  if (deps.requestRunning() || deps.intakeRunning() || !deps.editValid()) throw new Error(pickText(T.finishTaskFirst));
  await deps.saveNow();
}
