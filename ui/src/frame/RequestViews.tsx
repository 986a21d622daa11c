// The request's content in the workspace: the chat log with the streamed answer, the task panel of a result
// (steps, activity, failure and its actions), the follow-up input and the suggestion chips under the composer.
import { useEffect, useLayoutEffect, useRef, type FormEvent, type KeyboardEvent } from "react";

import type { Suggestion } from "../local_tasks";
import { REQUEST_TEXTS, type Task } from "../request";
import { pickText } from "../shell/language";
import type { SourceReference, TavikDocument } from "../documents/model";
import type { WorkspaceMessage } from "../workspace/record";
import type { AvatarState } from "./frame_types";
import { ChatReply } from "./ChatReply";
import { Mascot } from "./Mascot";

// The log follows new content while the reader is this close to its end.
export const FOLLOW_DISTANCE_PX = 140;

/** Whether a scrolled box counts as being at its end. */
export function nearEnd(box: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return box.scrollHeight - box.scrollTop - box.clientHeight <= FOLLOW_DISTANCE_PX;
}

/** The activity line of a running task: writing while text streams, else its activity or its active step. */
export function activityText(task: Task): string {
  if (task.stream.trim() !== "") return pickText(REQUEST_TEXTS.writing);
  if (task.activity !== "" && task.activity !== "ocr" && task.activity !== "convert") return task.activity;
  return task.steps.find((step) => step.state === "active")?.label ?? pickText(REQUEST_TEXTS.working);
}

export function StepList({ task }: { task: Task }) {
  return (
    <ol className="tavik-steps" aria-label={pickText(REQUEST_TEXTS.steps)} data-testid="task-steps">
      {task.steps.map((step) => (
        <li key={step.id} data-state={step.state} data-step={step.id}>
          {step.label}
        </li>
      ))}
    </ol>
  );
}

export interface TaskActions {
  onCancel(): void;
  onRetry(): void;
  onSetup(): void;
}

/** A running task's activity and cancel button, or a failed one's text and its actions. */
export function TaskStatus({ task, actions }: { task: Task; actions: TaskActions }) {
  if (task.status === "running") {
    return (
      <div className="tavik-task-status" data-status="running">
        <p className="tavik-activity" role="status" aria-live="polite" data-testid="task-activity">
          {activityText(task)}
        </p>
        <button type="button" onClick={actions.onCancel}>
          {pickText(REQUEST_TEXTS.cancel)}
        </button>
      </div>
    );
  }
  if (task.status === "failed" || task.status === "cancelled") {
    return (
      <div className="tavik-task-status" data-status={task.status}>
        <p className="tavik-task-error" role="alert" data-testid="task-error">
          {task.error || pickText(REQUEST_TEXTS.failedFallback)}
        </p>
        {task.needsSetup ? (
          <button type="button" className="tavik-primary" onClick={actions.onSetup}>
            {pickText(REQUEST_TEXTS.setUp)}
          </button>
        ) : (
          <button type="button" className="tavik-primary" onClick={actions.onRetry}>
            {pickText(REQUEST_TEXTS.retry)}
          </button>
        )}
      </div>
    );
  }
  return null;
}

export interface ChatLogProps {
  messages: readonly WorkspaceMessage[];
  documents: readonly TavikDocument[];
  task: Task | null;
  avatarState: AvatarState;
  reducedMotion: boolean;
  conversationId: string;
  actions: TaskActions;
  onOpenDocument(id: string): void;
  // Opens the passage a chat reply cites; absent, citations name their source without opening it.
  onOpenSource?(reference: SourceReference): void;
  canOpenSource?(reference: SourceReference): boolean;
  // Selects the workspace's sources again; given while it holds some and none is selected.
  onSelectSources?(): void;
}

/** The notes beside an answer, with the way to select the sources when it went out without them. */
export function AnswerNotes({ notes, onSelectSources }: { notes: readonly string[]; onSelectSources?: (() => void) | undefined }) {
  if (notes.length === 0) return null;
  return (
    <div className="tavik-answer-notes" data-testid="answer-notes">
      <ul className="tavik-warnings" aria-label={pickText(REQUEST_TEXTS.warnings)}>
        {notes.map((note) => (
          <li key={note}>{note}</li>
        ))}
      </ul>
      {onSelectSources && (
        <button type="button" onClick={onSelectSources}>
          {pickText(REQUEST_TEXTS.selectSources)}
        </button>
      )}
    </div>
  );
}

const NEVER = () => false;
const NOTHING = () => undefined;

/** The last 60 messages of the conversation; it follows new content while the reader is near its end. */
export function ChatLog({
  messages,
  documents,
  task,
  avatarState,
  reducedMotion,
  conversationId,
  actions,
  onOpenDocument,
  onOpenSource = NOTHING,
  canOpenSource = NEVER,
  onSelectSources,
}: ChatLogProps) {
  const log = useRef<HTMLOListElement>(null);
  const atEnd = useRef(true);
  const shown = messages.slice(-60);
  const last = shown[shown.length - 1];
  const taskMessage = task?.messageIds[1];
  const ownTask = task !== null && taskMessage !== undefined && shown.some((message) => message.id === taskMessage);

  // Entering the view or another conversation counts as being at the end.
  useLayoutEffect(() => {
    atEnd.current = true;
  }, [conversationId]);
  useEffect(() => {
    const box = log.current;
    if (!box || !atEnd.current) return;
    box.lastElementChild?.scrollIntoView({ block: "end", behavior: reducedMotion ? "auto" : "smooth" });
  }, [shown.length, last?.text, last?.status, task?.activity, task?.status, reducedMotion]);

  // A running request's activity and cancel button stay below the log, where streaming text does not move them.
  const runningStatus = task !== null && task.status === "running" && (ownTask || task.messageIds.length === 0);
  return (
    <>
    <ol
      ref={log}
      className="tavik-chat-log"
      aria-label={pickText(REQUEST_TEXTS.chatLog)}
      data-testid="chat-log"
      onScroll={(event) => {
        atEnd.current = nearEnd(event.currentTarget);
      }}
    >
      {shown.map((message) => {
        const document = message.documentId ? documents.find((entry) => entry.id === message.documentId) : undefined;
        const running = ownTask && message.id === taskMessage && task.status === "running";
        // The request's notes while it is the current one; afterwards, and after a reload, the note stored with
        // the answer. The button to select the sources again goes with the newest answer's note.
        const isTask = ownTask && message.id === taskMessage;
        const notes = isTask ? task.warnings : message.withoutMaterial ? [pickText(REQUEST_TEXTS.withoutMaterial)] : [];
        const offersSelection = isTask ? task.withoutMaterial === true : message.withoutMaterial === true && message === last;
        return (
          <li key={message.id} className="tavik-message" data-role={message.role}>
            {running && message.text === "" ? (
              <div className="tavik-message-waiting">
                <Mascot state={avatarState} size="small" task={task} />
              </div>
            ) : (
              message.text !== "" &&
              (message.role === "assistant" ? (
                <div className="tavik-message-text tavik-chat-reply">
                  <ChatReply
                    text={message.text}
                    sourceRefs={message.sourceRefs ?? []}
                    streaming={running}
                    canOpen={canOpenSource}
                    onOpen={onOpenSource}
                  />
                </div>
              ) : (
                <p className="tavik-message-text">{message.text}</p>
              ))
            )}
            {document && (
              <div className="tavik-document-card" data-testid="document-card">
                <span>{document.title}</span>
                <button type="button" onClick={() => onOpenDocument(document.id)}>
                  {pickText(REQUEST_TEXTS.openResult)}
                </button>
              </div>
            )}
            <AnswerNotes notes={notes} onSelectSources={offersSelection ? onSelectSources : undefined} />
            {message.role === "assistant" && message.status && !(ownTask && message.id === taskMessage && task.status !== "done") && (
              <p className="tavik-message-status">{message.status}</p>
            )}
            {ownTask && message.id === taskMessage && task.status !== "running" && <TaskStatus task={task} actions={actions} />}
          </li>
        );
      })}
      {task !== null && task.messageIds.length === 0 && task.status !== "done" && (
        // A request that ended (or still runs) before its messages joined the conversation.
        <li className="tavik-message" data-role="assistant">
          {task.status === "running" && (
            <div className="tavik-message-waiting">
              <Mascot state={avatarState} size="small" task={task} />
            </div>
          )}
          {task.status !== "running" && <TaskStatus task={task} actions={actions} />}
        </li>
      )}
    </ol>
    {runningStatus && (
      <div className="tavik-chat-running" data-testid="chat-running">
        <TaskStatus task={task} actions={actions} />
      </div>
    )}
    </>
  );
}

export interface RequestInputProps {
  value: string;
  placeholder: string;
  disabled: boolean;
  inputRef?: React.Ref<HTMLTextAreaElement>;
  className?: string;
  label: string;
  // A line above the field about the work it writes, such as that it is not saved yet and why.
  note?: string;
  onChange(text: string): void;
  onSubmit(): void;
}

/** A request field: Enter sends, Shift+Enter starts a new line. */
export function RequestInput({ value, placeholder, disabled, inputRef, className, label, note, onChange, onSubmit }: RequestInputProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!disabled) onSubmit();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (!disabled) onSubmit();
  };
  // The note and whatever appears with it above (the workspace's banner) push the field down: while the student
  // types in it, the field and its note are brought back into view, without waiting for their next key.
  const form = useRef<HTMLFormElement>(null);
  const noted = note !== undefined;
  useLayoutEffect(() => {
    const element = form.current;
    if (!noted || !element || !element.contains(element.ownerDocument.activeElement)) return;
    element.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [noted]);
  return (
    <form ref={form} className="tavik-request-form" onSubmit={submit}>
      {note !== undefined && (
        <p className="tavik-request-note" role="status" data-testid="composer-note">
          {note}
        </p>
      )}
      <textarea
        ref={inputRef}
        className={className ?? "tavik-composer"}
        data-testid="composer"
        aria-label={label}
        placeholder={placeholder}
        maxLength={7_400}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <button type="submit" className="tavik-primary tavik-send" disabled={disabled || value.trim() === ""}>
        {pickText(REQUEST_TEXTS.send)}
      </button>
    </form>
  );
}

/** The suggestion chips, or the request starter's hint in their place. */
export function Suggestions({ hint, suggestions, disabled, onPick }: { hint: string; suggestions: readonly Suggestion[]; disabled: boolean; onPick(suggestion: Suggestion): void }) {
  if (hint !== "") {
    return (
      <p className="tavik-hint" role="status" data-testid="request-hint">
        {hint}
      </p>
    );
  }
  if (suggestions.length === 0) return null;
  return (
    <ul className="tavik-suggestions" aria-label={pickText(REQUEST_TEXTS.suggestions)} data-testid="suggestions">
      {suggestions.map((suggestion) => (
        <li key={suggestion.label}>
          <button type="button" disabled={disabled} onClick={() => onPick(suggestion)}>
            {suggestion.label}
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The result view's panel of the task that makes its result: title, steps, activity or failure. */
export function TaskPanel({ task, actions }: { task: Task; actions: TaskActions }) {
  return (
    <section className="tavik-task-panel" data-testid="task-panel" data-status={task.status}>
      <h1>{task.title ?? task.prompt}</h1>
      <StepList task={task} />
      {task.status === "running" && task.stream !== "" && <p className="tavik-live-text">{task.stream.slice(-1_400)}</p>}
      <TaskStatus task={task} actions={actions} />
    </section>
  );
}
