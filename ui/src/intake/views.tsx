// The intake's parts of both windows: the progress line while jobs run, the "Add a file" control and the list
// of sources.

import { useRef, useSyncExternalStore } from "react";

import { IMPORT_TEXTS } from "../importers/texts";
import { pickText } from "../shell/language";
import type { WorkspaceRecord } from "../workspace/record";
import type { SourceIntake } from "./intake";
import { INTAKE_TEXTS } from "./texts";

// The file types the browser's file input offers.
export const FILE_INPUT_ACCEPT = ".pdf,.docx,.md,.txt,.csv,.xlsx,.png,.jpg,.jpeg,.webp";

export function useIntakeStatus(intake: SourceIntake) {
  return useSyncExternalStore(intake.queue.subscribe, intake.queue.getStatus);
}

// "Lese ein …" with the file's name and its place among the job's files, while jobs run.
export function IntakeProgress({ intake }: { intake: SourceIntake }) {
  const status = useIntakeStatus(intake);
  if (status.pending === 0) return null;
  const current = status.current;
  return (
    <p className="tavik-intake-progress" role="status" aria-live="polite" data-testid="intake-progress">
      <span>{pickText(INTAKE_TEXTS.reading)}</span>
      {current && (
        <>
          {" "}
          <span className="tavik-intake-name">{current.name}</span>{" "}
          <span className="tavik-intake-count">
            ({current.index} {pickText(INTAKE_TEXTS.ofCount)} {current.total})
          </span>
        </>
      )}
    </p>
  );
}

// The choose-files action: the system's open dialog in the desktop program, the hidden file input in a browser.
export function AddFileButton({
  onNative,
  onFiles,
  isDesktop,
  compact = false,
}: {
  onNative(): void;
  onFiles(files: File[]): void;
  isDesktop: boolean;
  compact?: boolean;
}) {
  const input = useRef<HTMLInputElement>(null);
  const label = pickText(INTAKE_TEXTS.addFile);
  return (
    <>
      <button
        type="button"
        className={compact ? "tavik-add-file tavik-add-file-compact" : "tavik-add-file"}
        data-testid="add-file"
        aria-label={label}
        title={label}
        onClick={() => (isDesktop ? onNative() : input.current?.click())}
      >
        {compact ? <span aria-hidden="true">+</span> : label}
      </button>
      {!isDesktop && (
        <input
          ref={input}
          type="file"
          multiple
          accept={FILE_INPUT_ACCEPT}
          hidden
          data-testid="file-input"
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            event.target.value = "";
            onFiles(files);
          }}
        />
      )}
    </>
  );
}

// A Word file's scope and its import note say the same thing ("text, headings, simple lists and tables; complex
// layout not imported"): the note, the fuller of the two, is shown alone.
const WORD_IMPORT_NOTES: ReadonlySet<string> = new Set([IMPORT_TEXTS.wordImported.de, IMPORT_TEXTS.wordImported.en]);

function shownScope(scope: string, warnings: readonly string[]): string | undefined {
  return warnings.some((warning) => WORD_IMPORT_NOTES.has(warning)) ? undefined : scope;
}

// The sources of the workspace with their name, scope and warnings, each with a remove button and, when the
// list can change it, a check box for whether it goes into the next request.
export function SourceList({
  record,
  onRemove,
  onPreview,
  onSelect,
}: {
  record: WorkspaceRecord;
  onRemove(id: string): void;
  // Opens a PDF source in the source preview.
  onPreview?(id: string): void;
  onSelect?(id: string, selected: boolean): void;
}) {
  if (record.sources.length === 0) return null;
  return (
    <section className="tavik-sources" aria-label={pickText(INTAKE_TEXTS.sources)} data-testid="source-list">
      <h2>{pickText(INTAKE_TEXTS.sources)}</h2>
      <ul>
        {record.sources.map(({ context, warnings, pdf }) => (
          <li
            key={context.id}
            data-kind={context.kind}
            data-active={record.activeSource === context.id}
            data-selected={context.selected !== false}
            data-testid="source"
          >
            {onSelect && (
              <input
                type="checkbox"
                className="tavik-source-select"
                checked={context.selected !== false}
                aria-label={`${pickText(INTAKE_TEXTS.useNamed)}${context.name}`}
                title={pickText(INTAKE_TEXTS.use)}
                onChange={(event) => onSelect(context.id, event.target.checked)}
              />
            )}
            <div className="tavik-source-text">
              <span className="tavik-source-name">{context.name}</span>
              {shownScope(context.scope, warnings) !== undefined && <span className="tavik-source-scope">{context.scope}</span>}
              {warnings.map((warning, index) => (
                <span key={index} className="tavik-source-warning">
                  {warning}
                </span>
              ))}
            </div>
            {onPreview && pdf && (
              <button type="button" className="tavik-source-preview-open" onClick={() => onPreview(context.id)}>
                {pickText(INTAKE_TEXTS.preview)}
              </button>
            )}
            <button
              type="button"
              className="tavik-source-remove"
              aria-label={`${pickText(INTAKE_TEXTS.removeNamed)}${context.name}`}
              title={pickText(INTAKE_TEXTS.remove)}
              onClick={() => onRemove(context.id)}
            >
              <span aria-hidden="true">×</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
