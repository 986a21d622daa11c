// The document editor of the workspace: a rich-text view whose every change is converted back
// into the document, or refused with a message while it cannot be.
import { EditorContent, useEditor, useEditorState } from "@tiptap/react";
import { useEffect, useRef } from "react";

import { documentToEditorJson, editorJsonToDocument } from "./editor_json";
import { editorExtensions } from "./editor_extensions";
import { EDITOR_TEXTS, editorErrorMessage } from "./editor_texts";
import type { Language } from "./language";
import type { TavikDocument } from "./model";
import "./editor.css";

export interface DocumentEditorProps {
  document: TavikDocument;
  language: Language;
  onChange: (document: TavikDocument) => void;
  onValidityChange: (valid: boolean) => void;
  onError: (error: Error) => void;
  /** Opens a web address in the user's browser (the frame's address opener). */
  openAddress: (address: string) => Promise<void> | void;
}

function sameContent(a: TavikDocument, b: TavikDocument): boolean {
  return a.id === b.id && JSON.stringify(a.blocks) === JSON.stringify(b.blocks);
}

export function DocumentEditor(props: DocumentEditorProps) {
  const { document, language } = props;
  const callbacks = useRef(props);
  callbacks.current = props;
  // The document the editor shows: the last one handed in or produced by an edit.
  const shown = useRef(document);

  const editor = useEditor(
    {
      extensions: editorExtensions(language),
      content: documentToEditorJson(document),
      editorProps: {
        attributes: { "aria-label": EDITOR_TEXTS.editArea[language], class: "document-editor-content" },
        handleDOMEvents: {
          // Escape is the window's: its first press leaves the editor. The view would take it as its own
          // (cancelling it) and so keep the focus.
          keydown: (_view, event) => event.key === "Escape",
          click: (_view, event) => {
            const anchor = (event.target as Element | null)?.closest?.("a[href]");
            if (!anchor) return false;
            // The page itself never follows a link; only Ctrl or ⌘ with a click opens it outside.
            event.preventDefault();
            if (!(event.ctrlKey || event.metaKey)) return false;
            const href = anchor.getAttribute("href") ?? "";
            Promise.resolve()
              .then(() => callbacks.current.openAddress(href))
              .catch((error: unknown) =>
                callbacks.current.onError(error instanceof Error ? error : new Error(String(error))),
              );
            return true;
          },
        },
      },
      onUpdate: ({ editor: current }) => {
        const { onChange, onValidityChange, onError } = callbacks.current;
        try {
          const next = editorJsonToDocument(shown.current, current.getJSON());
          shown.current = next;
          onChange(next);
          onValidityChange(true);
        } catch (error) {
          onValidityChange(false);
          onError(new Error(editorErrorMessage(error, language)));
        }
      },
    },
    [language],
  );

  useEffect(() => {
    if (!editor || document === shown.current) return;
    if (sameContent(document, shown.current)) {
      shown.current = document;
      return;
    }
    shown.current = document;
    editor.commands.setContent(documentToEditorJson(document), { emitUpdate: false });
    callbacks.current.onValidityChange(true);
  }, [editor, document]);

  const active = useEditorState({
    editor,
    selector: ({ editor: current }) =>
      current
        ? {
            bold: current.isActive("bold"),
            italic: current.isActive("italic"),
            heading1: current.isActive("heading", { level: 1 }),
            heading2: current.isActive("heading", { level: 2 }),
            bulletList: current.isActive("bulletList"),
            orderedList: current.isActive("orderedList"),
          }
        : null,
  });

  if (!editor) return <p className="document-editor-opening">{EDITOR_TEXTS.opening[language]}</p>;

  const chain = () => editor.chain().focus();
  const toggles = [
    { key: "bold", label: EDITOR_TEXTS.bold, run: () => chain().toggleBold().run() },
    { key: "italic", label: EDITOR_TEXTS.italic, run: () => chain().toggleItalic().run() },
    { key: "heading1", label: EDITOR_TEXTS.heading1, run: () => chain().toggleHeading({ level: 1 }).run() },
    { key: "heading2", label: EDITOR_TEXTS.heading2, run: () => chain().toggleHeading({ level: 2 }).run() },
    { key: "bulletList", label: EDITOR_TEXTS.bulletList, run: () => chain().toggleBulletList().run() },
    { key: "orderedList", label: EDITOR_TEXTS.orderedList, run: () => chain().toggleOrderedList().run() },
  ] as const;

  return (
    <div className="document-editor">
      <div role="toolbar" aria-label={EDITOR_TEXTS.toolbar[language]} className="document-editor-toolbar">
        {toggles.map((toggle) => (
          <button
            key={toggle.key}
            type="button"
            aria-pressed={active?.[toggle.key] ?? false}
            onClick={toggle.run}
          >
            {toggle.label[language]}
          </button>
        ))}
        <button type="button" onClick={() => chain().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run()}>
          {EDITOR_TEXTS.insertTable[language]}
        </button>
        <button type="button" onClick={() => chain().undo().run()}>
          {EDITOR_TEXTS.undo[language]}
        </button>
        <button type="button" onClick={() => chain().redo().run()}>
          {EDITOR_TEXTS.redo[language]}
        </button>
      </div>
      <EditorContent editor={editor} />
    </div>
  );
}
