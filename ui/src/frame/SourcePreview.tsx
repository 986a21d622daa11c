// The source preview: a modal dialog over the workspace that shows one source. A PDF is shown page by page in
// the PDF viewer (loaded on demand), opened at a cited page and passage when a citation opened it.

import { lazy, Suspense, useEffect, useRef } from "react";

import { pickText } from "../shell/language";
import { VIEWER_TEXTS } from "../pdf_viewer/texts";
import { workbookText } from "../importers/workbook_text";
import type { WorkspaceSource } from "../workspace/record";

const PdfViewer = lazy(() => import("../pdf_viewer/PdfViewer"));

export interface PreviewTarget {
  sourceId: string;
  page?: number;
  quote?: string;
}

export interface SourcePreviewProps {
  source: WorkspaceSource;
  page?: number | undefined;
  quote?: string | undefined;
  onClose(): void;
}

export function SourcePreview({ source, page, quote, onClose }: SourcePreviewProps) {
  const dialog = useRef<HTMLElement>(null);
  useEffect(() => {
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const { context } = source;
  return (
    <section
      ref={dialog}
      className="tavik-layer tavik-source-preview"
      role="dialog"
      aria-modal="true"
      aria-label={pickText(VIEWER_TEXTS.sourcePreview)}
      tabIndex={-1}
      data-testid="source-preview"
    >
      <button type="button" onClick={onClose}>
        {pickText(VIEWER_TEXTS.close)}
      </button>
      <h1>{context.name}</h1>
      <p className="tavik-source-scope">{context.scope}</p>
      {source.pdf ? (
        <Suspense fallback={<p role="status">{pickText(VIEWER_TEXTS.rendering)}</p>}>
          <PdfViewer
            bytes={source.pdf}
            {...(page !== undefined ? { page } : {})}
            {...(context.pages ? { pageTexts: context.pages } : {})}
            {...(quote !== undefined ? { quote } : {})}
          />
        </Suspense>
      ) : (
        <pre className="tavik-result-text" data-testid="source-text">
          {source.table ? workbookText(source.table, { display: true }) : context.text}
        </pre>
      )}
    </section>
  );
}
