// Saving a result's file through the save dialog, and the name of the copy offered when the original changed.
import { resultFileName, formatExtension } from "../export/names";
import type { TavikDocument } from "../documents/model";
import type { TargetFormat } from "../local_tasks";
import type { ResultFile } from "./produce";
import type { Task } from "./task";

/** "{name without extension}-Tavik{extension}", or "{name}-Tavik" when the name has no dot after its first character. */
export function copyName(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return `${name}-Tavik`;
  return `${name.slice(0, dot)}-Tavik${name.slice(dot)}`;
}

/** A file ready to be written: its name, bytes and type, and the origin token of the file it may replace. */
export interface PendingSave {
  name: string;
  bytes: Uint8Array;
  mime: string;
  origin: string | null;
}

/**
 * The task's own file when it can be saved as it is for this request: it belongs to the document in its
 * current version and has the format's extension, or the task made a file without any document (a merge).
 */
export function keptFile(task: Task | null, document: TavikDocument | undefined, format: TargetFormat): ResultFile | undefined {
  const file = task?.file;
  if (!task || !file) return undefined;
  if (!document) return task.documentId === undefined ? file : undefined;
  const current = task.documentId === document.id && task.fileVersion === document.updatedAt;
  return current && file.name.endsWith(`.${formatExtension(format)}`) ? file : undefined;
}

/** The name a file is saved under: the result name of the document's title, or the file's own without a document. */
export function saveName(file: ResultFile, document: TavikDocument | undefined): string {
  return document ? resultFileName(document.title, file.format) : file.name;
}

/** The file name of the path a save returned (either separator), or the offered name when it names none. */
export function writtenName(path: string, offered: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name === "" ? offered : name;
}
