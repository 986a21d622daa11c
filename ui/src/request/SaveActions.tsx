// The save buttons of the result view and the prompt shown when a save would overwrite a changed original.
import { useEffect, useRef } from "react";

import type { TargetFormat } from "../local_tasks";
import type { TavikDocument } from "../documents/model";
import { pickText, type LocalizedText } from "../shell/language";
import type { RequestPipeline, PipelineState } from "./pipeline";
import { hasTable } from "./produce";
import { REQUEST_TEXTS } from "./texts";

const SAVE_AS: Readonly<Record<"pdf" | "docx" | "md" | "xlsx", LocalizedText>> = {
  pdf: REQUEST_TEXTS.savePdf,
  docx: REQUEST_TEXTS.saveDocx,
  md: REQUEST_TEXTS.saveMd,
  xlsx: REQUEST_TEXTS.saveXlsx,
};

/** The formats offered besides the current one: PDF, Word, Markdown, and Excel only when the result has a table. */
export function offeredFormats(document: TavikDocument | undefined, current: TargetFormat | undefined): (keyof typeof SAVE_AS)[] {
  if (!document) return [];
  const formats: (keyof typeof SAVE_AS)[] = ["pdf", "docx", "md"];
  if (hasTable(document)) formats.push("xlsx");
  return formats.filter((format) => format !== current);
}

export interface SaveActionsProps {
  pipeline: RequestPipeline;
  state: PipelineState;
  /** The document shown; none for a result that is only a file (merged PDFs). */
  document: TavikDocument | undefined;
}

export function SaveActions({ pipeline, state, document }: SaveActionsProps) {
  const task = state.task;
  // "Save" stands for the task's own result in its format; a result opened from the list offers the formats only.
  const ownResult = task !== null && task.status === "done" && (document ? task.documentId === document.id : task.file !== undefined);
  const current = ownResult ? pipeline.currentFormat() : undefined;
  const offered = offeredFormats(document, current);
  return (
    <>
      {ownResult && (
        <button type="button" className="tavik-primary" data-testid="save-result" disabled={state.saving} onClick={() => void pipeline.saveResult()}>
          {pickText(REQUEST_TEXTS.save)}
        </button>
      )}
      {document &&
        offered.map((format) => (
          <button
            key={format}
            type="button"
            data-format={format}
            disabled={state.saving}
            onClick={() => void pipeline.exportResultAs(format, document.id)}
          >
            {pickText(SAVE_AS[format])}
          </button>
        ))}
      {state.saveNote !== "" && (
        <p className="tavik-save-note" role="status">
          {state.saveNote}
        </p>
      )}
    </>
  );
}

/** The frame's modal prompt after `SOURCE_CONFLICT`: save the result as a copy, or close. */
export function ConflictDialog({ pipeline, state }: { pipeline: RequestPipeline; state: PipelineState }) {
  const dialog = useRef<HTMLElement>(null);
  const open = state.conflict !== null;
  useEffect(() => {
    if (!open) return;
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      pipeline.closeConflict();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, pipeline]);
  if (!open) return null;
  return (
    <div className="tavik-dialog-backdrop">
      <section
        ref={dialog}
        className="tavik-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="tavik-conflict-title"
        aria-describedby="tavik-conflict-text"
        tabIndex={-1}
        data-testid="conflict-dialog"
      >
        <h2 id="tavik-conflict-title">{pickText(REQUEST_TEXTS.conflictTitle)}</h2>
        <p id="tavik-conflict-text">{pickText(REQUEST_TEXTS.conflictText)}</p>
        <div className="tavik-dialog-actions">
          <button type="button" className="tavik-primary" disabled={state.saving} onClick={() => void pipeline.saveAsCopy()}>
            {pickText(REQUEST_TEXTS.saveCopy)}
          </button>
          <button type="button" onClick={() => pipeline.closeConflict()}>
            {pickText(REQUEST_TEXTS.close)}
          </button>
        </div>
      </section>
    </div>
  );
}
