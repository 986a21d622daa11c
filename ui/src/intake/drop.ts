// Drops on the bar: what a drag offers, reading and checking what was dropped, and adding it.

import { countText, pickText } from "../shell/language";
import { utf8Length } from "../workspace/record";
import { BrowserCaptureSchema, scopeLabel, type BrowserCapture } from "./browser_capture";
import { cleanDroppedText, cleanDroppedUrl, firstWords } from "./clean";
import type { IntakeOptions, IntakeSummary, SourceIntake } from "./intake";
import { IntakeError, INTAKE_TEXTS } from "./texts";

export const BROWSER_CONTEXT_TYPE = "application/x-tavik-browser-context";
export const MAX_DROP_ENTRIES = 12;
export const MAX_BROWSER_BYTES = 1_048_576;
export const MAX_URI_LIST = 24_600;
const MAX_FILE_BYTES = 26_214_400;
const MAX_HOST_NAME = 240;

export type DropKind = "browser" | "files" | "urls" | "text" | "none";

export type DropPayload =
  | { kind: "files"; files: File[] }
  | { kind: "urls"; urls: string[] }
  | { kind: "text"; text: string }
  | { kind: "browser"; capture: BrowserCapture };

// The part of a drag-and-drop data transfer that a drop is read from.
export interface DropData {
  readonly types: readonly string[];
  readonly files: ArrayLike<File>;
  getData(type: string): string;
}

export function dropKind(types: readonly string[]): DropKind {
  const offered = new Set(types.map((type) => type.toLowerCase()));
  if (offered.has(BROWSER_CONTEXT_TYPE)) return "browser";
  if (offered.has("files")) return "files";
  if (offered.has("text/uri-list")) return "urls";
  if (offered.has("text/plain")) return "text";
  return "none";
}

function dataOf(data: DropData, type: string): string {
  const found = data.types.find((offered) => offered.toLowerCase() === type);
  return data.getData(found ?? type);
}

const ONE_ADDRESS = /^(?:[a-z][a-z0-9+.-]*:\/\/|javascript:|data:|file:|blob:|mailto:)\S*$/i;

export function readDrop(data: DropData): DropPayload {
  const kind = dropKind(data.types);
  if (kind === "browser") {
    const raw = dataOf(data, BROWSER_CONTEXT_TYPE);
    if (utf8Length(raw) > MAX_BROWSER_BYTES) throw new IntakeError(INTAKE_TEXTS.browserTooLarge);
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch {
      throw new IntakeError(INTAKE_TEXTS.browserInvalid);
    }
    return checkDropPayload({ kind: "browser", capture: parsed });
  }
  if (data.files.length > 0) return checkDropPayload({ kind: "files", files: Array.from(data.files) });
  if (kind === "urls") {
    const list = dataOf(data, "text/uri-list");
    if (list.length > MAX_URI_LIST) throw new IntakeError(INTAKE_TEXTS.linkListTooLarge);
    const urls = list
      .split(/\r\n|\r|\n/)
      .map((line) => line.trim())
      .filter((line) => line !== "" && !line.startsWith("#"));
    return checkDropPayload({ kind: "urls", urls });
  }
  if (kind === "text") {
    const text = cleanDroppedText(dataOf(data, "text/plain"));
    if (ONE_ADDRESS.test(text)) return checkDropPayload({ kind: "urls", urls: [text] });
    return checkDropPayload({ kind: "text", text });
  }
  throw new IntakeError(INTAKE_TEXTS.nothingSupported);
}

function isFile(value: unknown): value is File {
  return typeof File === "function" && value instanceof File;
}

// Checks a payload of any origin; the result is the payload as it is added.
export function checkDropPayload(payload: unknown): DropPayload {
  if (typeof payload !== "object" || payload === null || typeof (payload as { kind?: unknown }).kind !== "string") {
    throw new IntakeError(INTAKE_TEXTS.noPayload);
  }
  const value = payload as Record<string, unknown>;
  switch (value.kind) {
    case "files": {
      const files = value.files;
      if (!Array.isArray(files) || files.length < 1 || files.length > MAX_DROP_ENTRIES) throw new IntakeError(INTAKE_TEXTS.fileCount);
      for (const file of files) {
        if (!isFile(file) || file.name === "" || file.size < 1 || file.size > MAX_FILE_BYTES) throw new IntakeError(INTAKE_TEXTS.fileSize);
      }
      return { kind: "files", files: [...(files as File[])] };
    }
    case "urls": {
      const urls = value.urls;
      if (!Array.isArray(urls) || urls.length < 1 || urls.length > MAX_DROP_ENTRIES || !urls.every((url) => typeof url === "string")) {
        throw new IntakeError(INTAKE_TEXTS.urlCount);
      }
      return { kind: "urls", urls: (urls as string[]).map((url) => cleanDroppedUrl(url.trim(), true)) };
    }
    case "text":
      return { kind: "text", text: cleanDroppedText(value.text) };
    case "browser": {
      const checked = BrowserCaptureSchema.safeParse(value.capture);
      if (!checked.success) throw new IntakeError(INTAKE_TEXTS.browserFormat);
      const capture = checked.data;
      if (capture.text.trim() === "" || utf8Length(JSON.stringify(capture)) > MAX_BROWSER_BYTES) throw new IntakeError(INTAKE_TEXTS.browserEmpty);
      return { kind: "browser", capture: { ...capture, url: cleanDroppedUrl(capture.url, false) } };
    }
    default:
      throw new IntakeError(INTAKE_TEXTS.otherKind);
  }
}

// What a drop is added through.
export interface DropHandlers {
  files(files: File[]): Promise<IntakeSummary | undefined>;
  text(
    text: string,
    name: string,
    kind: "text" | "url" | "browser",
    address: string | undefined,
    scope: string,
    capturedAt: string | undefined,
  ): Promise<IntakeSummary | undefined>;
}

function canceled(summary: IntakeSummary | undefined): IntakeSummary {
  if (!summary) throw new IntakeError(INTAKE_TEXTS.canceled);
  return summary;
}

function hostName(url: string): string {
  return new URL(url).hostname.slice(0, MAX_HOST_NAME) || url.slice(0, MAX_HOST_NAME);
}

function linksAddedPrefix(count: number, error: unknown): Error {
  const reason = error instanceof Error && error.message !== "" ? error.message : pickText(INTAKE_TEXTS.anotherLink);
  const de = `${count} ${count === 1 ? "Link wurde" : "Links wurden"} hinzugefügt. `;
  const en = `${count} ${count === 1 ? "link was" : "links were"} added. `;
  const failure = new Error(`${pickText({ de, en })}${reason}`);
  (failure as { cause?: unknown }).cause = error;
  return failure;
}

export async function applyDrop(payload: DropPayload, handlers: DropHandlers): Promise<IntakeSummary> {
  const checked = checkDropPayload(payload);
  switch (checked.kind) {
    case "files":
      return canceled(await handlers.files(checked.files));
    case "text": {
      const name = firstWords(checked.text) || pickText(INTAKE_TEXTS.droppedText);
      return canceled(await handlers.text(checked.text, name, "text", undefined, pickText(INTAKE_TEXTS.droppedTextScope), undefined));
    }
    case "browser": {
      const { capture } = checked;
      const scope = `${pickText(INTAKE_TEXTS.droppedBrowserScope)} · ${scopeLabel(capture.scope)}`;
      return canceled(await handlers.text(capture.text, capture.title, "browser", capture.url, scope, capture.capturedAt));
    }
    case "urls": {
      const total: IntakeSummary = {
        name: checked.urls.length === 1 ? hostName(checked.urls[0]!) : countText(checked.urls.length, INTAKE_TEXTS.link, INTAKE_TEXTS.links),
        kind: "url",
        added: 0,
        duplicates: 0,
        sourceIds: [],
      };
      for (const url of checked.urls) {
        try {
          const summary = canceled(await handlers.text(url, hostName(url), "url", url, pickText(INTAKE_TEXTS.droppedUrlScope), undefined));
          total.added += summary.added;
          total.duplicates += summary.duplicates;
          total.sourceIds.push(...summary.sourceIds);
        } catch (error) {
          if (total.added === 0) throw error;
          throw linksAddedPrefix(total.added, error);
        }
      }
      return total;
    }
  }
}

// The names under which the bar's drop intake knows the reading and the check.
export const readDroppedContext = readDrop;
export const validateDroppedContext = checkDropPayload;

// What a drop on the bar is added with: it stays in the bar, and `stop` (the bar gave up waiting) ends it.
function inBar(stop: AbortSignal | undefined): IntakeOptions {
  return stop ? { stayInWidget: true, stop } : { stayInWidget: true };
}

// Routes a checked drop on the bar's island: added as sources that stay in the bar (the workspace does not
// open). Only the bar takes drops this way. Once `stop` fires, nothing more of the drop is added.
export function addDroppedContext(
  payload: DropPayload,
  intake: SourceIntake,
  windowLabel: "bar" | "workspace",
  clearNotices: () => void,
  stop?: AbortSignal,
): Promise<IntakeSummary> {
  if (windowLabel !== "bar") return Promise.reject(new IntakeError(INTAKE_TEXTS.nothingHere));
  if (payload.kind === "files") intake.queue.freshSignal();
  clearNotices();
  const stay = inBar(stop);
  return applyDrop(payload, {
    files: (files) => intake.addFileSources(files, new Map(), stay),
    text: (text, name, kind, address, scope, capturedAt) => intake.addTextSource(text, name, kind, address, scope, capturedAt, stay),
  });
}

// Local files dropped on the bar that the desktop program took from the drop (its web view hands the page no
// such files) and granted for reading: `dropped` entries were dropped, `paths` are the granted ones.
export interface NativeFileDrop {
  paths: string[];
  dropped: number;
}

// The payload of `tavik:file-drop` in the bar, or null when it is not one.
export function nativeFileDrop(payload: unknown): NativeFileDrop | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { paths, dropped } = payload as { paths?: unknown; dropped?: unknown };
  if (!Array.isArray(paths) || !paths.every((path) => typeof path === "string")) return null;
  if (typeof dropped !== "number" || !Number.isInteger(dropped) || dropped < 0) return null;
  return { paths: [...(paths as string[])], dropped };
}

// A browser capture dropped on the bar, which the desktop program read from the drop (its web view hands the page
// neither the capture's type nor its data), as drop data: the payload of `tavik:browser-drop`, or null when it is
// not one. It is read and checked as the page's own drops are.
export function nativeBrowserDrop(payload: unknown): DropData | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { text } = payload as { text?: unknown };
  if (typeof text !== "string") return null;
  return { types: [BROWSER_CONTEXT_TYPE], files: [], getData: (type) => (type === BROWSER_CONTEXT_TYPE ? text : "") };
}

// Refused as the page refuses a drop of files of its own (1 to 12 entries, each a file), then read and added as
// sources that stay in the bar.
export async function addNativeDroppedFiles(
  drop: NativeFileDrop,
  intake: SourceIntake,
  windowLabel: "bar" | "workspace",
  clearNotices: () => void,
  stop?: AbortSignal,
): Promise<IntakeSummary> {
  if (windowLabel !== "bar") throw new IntakeError(INTAKE_TEXTS.nothingHere);
  if (drop.dropped < 1 || drop.dropped > MAX_DROP_ENTRIES) throw new IntakeError(INTAKE_TEXTS.fileCount);
  // An entry that was not granted is not a readable file (a folder, say).
  if (drop.paths.length < drop.dropped) throw new IntakeError(INTAKE_TEXTS.fileSize);
  intake.queue.freshSignal();
  clearNotices();
  return canceled(await intake.importNativeFiles("read_dropped_files", { paths: drop.paths }, inBar(stop)));
}

// A drop on the bar's island: read, checked and added, staying in the bar.
export function dropOnBar(data: DropData, intake: SourceIntake, windowLabel: "bar" | "workspace", clearNotices: () => void): Promise<IntakeSummary> {
  if (windowLabel !== "bar") return Promise.reject(new IntakeError(INTAKE_TEXTS.nothingHere));
  let payload: DropPayload;
  try {
    payload = readDrop(data);
  } catch (error) {
    return Promise.reject(error);
  }
  return addDroppedContext(payload, intake, windowLabel, clearNotices);
}
