import { Suspense, lazy, useEffect } from "react";

import { EDITOR_TEXTS } from "../documents/editor_texts";
import type { TavikDocument } from "../documents/model";
import { openExternalLink } from "../shell/command_client";
import { useLanguage } from "../shell/use_language";
import type { WorkspaceKeeper } from "../workspace/keeper";

// The editor, with its rich-text library, is loaded the first time a document is edited.
const DocumentEditor = lazy(() => import("../documents/DocumentEditor").then((module) => ({ default: module.DocumentEditor })));

// The "editor" view: every valid edit replaces the document in the record; whether the content is valid goes
// to the keeper, which neither adopts the other window's saves nor prunes while it is not.
export function EditorView({ document, keeper, reportError }: { document: TavikDocument; keeper: WorkspaceKeeper; reportError(error: unknown): void }) {
  const language = useLanguage();
  // Leaving the editor drops an edit that could not be taken over; the record holds the last valid version.
  useEffect(() => () => keeper.setEditValid(true), [keeper]);
  return (
    <Suspense fallback={<p className="document-editor-opening">{EDITOR_TEXTS.opening[language]}</p>}>
      <DocumentEditor
        document={document}
        language={language}
        onChange={(next) =>
          keeper.update((record) => ({
            ...record,
            documents: record.documents.map((existing) => (existing.id === next.id ? next : existing)),
          }))
        }
        onValidityChange={(valid) => keeper.setEditValid(valid)}
        onError={reportError}
        openAddress={openExternalLink}
      />
    </Suspense>
  );
}
