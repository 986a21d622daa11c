// One page of a PDF at a time: the page drawn by pdf.js, a page and zoom bar, the cited passage, and the page's
// text. Loaded on demand by the source preview.

import { useCallback, useEffect, useRef, useState } from "react";

import { DocumentError } from "../documents/language";
import { joinPdfTextItems } from "../pdf/join";
import { openPdf } from "../pdf/pdfjs";
import { pickText } from "../shell/language";
import { canvasLabel, pageCounter, VIEWER_TEXTS } from "./texts";
import {
  BASE_SCALE,
  canvasPixelRatio,
  clampPage,
  splitAtQuote,
  usableSelection,
  ZOOM,
  zoomedIn,
  zoomedOut,
} from "./viewer_logic";
import "./pdf_viewer.css";

export interface PdfViewerProps {
  bytes: Uint8Array;
  page?: number;
  pageTexts?: readonly { number: number; text: string }[];
  quote?: string;
  onPage?: (page: number) => void;
  onSelect?: (selection: { page: number; text: string }) => void;
}

function isCancelled(error: unknown): boolean {
  return error instanceof Error && error.name === "RenderingCancelledException";
}

export default function PdfViewer({ bytes, page: startPage = 1, pageTexts, quote, onPage, onSelect }: PdfViewerProps) {
  const [page, setPage] = useState<number>(() => (Number.isInteger(startPage) ? startPage : 1));
  const [count, setCount] = useState<number | null>(null);
  const [zoom, setZoom] = useState<number>(ZOOM.start);
  const [rendering, setRendering] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [textLayer, setTextLayer] = useState<string>("");
  const [selection, setSelection] = useState<string | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const pageTextElement = useRef<HTMLPreElement>(null);
  const onPageRef = useRef(onPage);
  onPageRef.current = onPage;

  useEffect(() => setPage(Number.isInteger(startPage) ? startPage : 1), [startPage]);

  useEffect(() => {
    let cancelled = false;
    let task: Awaited<ReturnType<typeof openPdf>> | null = null;
    let renderTask: { cancel(): void } | null = null;
    setRendering(true);
    setError(null);
    setTextLayer("");
    setSelection(null);
    const run = async () => {
      const opened = await openPdf(bytes);
      task = opened;
      if (cancelled) return;
      const pdf = await opened.promise;
      if (cancelled) return;
      setCount(pdf.numPages);
      const clamped = clampPage(page, pdf.numPages);
      if (clamped !== page) {
        // Adopting the page renders again through this effect.
        setPage(clamped);
        onPageRef.current?.(clamped);
        return;
      }
      const pdfPage = await pdf.getPage(clamped);
      if (cancelled) return;
      const viewport = pdfPage.getViewport({ scale: BASE_SCALE * zoom });
      const target = canvas.current;
      const context = target?.getContext("2d") ?? null;
      if (!target || !context) throw new DocumentError(VIEWER_TEXTS.renderingUnavailable);
      const ratio = canvasPixelRatio(window.devicePixelRatio);
      target.width = Math.floor(viewport.width * ratio);
      target.height = Math.floor(viewport.height * ratio);
      target.style.width = `${Math.floor(viewport.width)}px`;
      target.style.height = `${Math.floor(viewport.height)}px`;
      const render = pdfPage.render({
        canvas: null,
        canvasContext: context,
        viewport,
        ...(ratio !== 1 ? { transform: [ratio, 0, 0, ratio, 0, 0] } : {}),
      });
      renderTask = render;
      await render.promise;
      renderTask = null;
      if (cancelled) return;
      const content = await pdfPage.getTextContent();
      if (cancelled) return;
      setTextLayer(joinPdfTextItems(content.items));
      setRendering(false);
    };
    run().catch((failure: unknown) => {
      if (cancelled || isCancelled(failure)) return;
      setError(failure instanceof Error ? failure.message : String(failure));
      setRendering(false);
    });
    return () => {
      cancelled = true;
      renderTask?.cancel();
      void (task as Awaited<ReturnType<typeof openPdf>> | null)?.destroy();
    };
  }, [bytes, page, zoom]);

  const goTo = (next: number) => {
    setPage(next);
    onPage?.(next);
  };

  const stored = pageTexts?.find((entry) => entry.number === page)?.text ?? "";
  const pageText = stored.trim() !== "" ? stored : textLayer;
  const parts = splitAtQuote(pageText, quote);

  const checkSelection = useCallback(() => {
    const current = window.getSelection();
    const element = pageTextElement.current;
    const inside =
      !!current && !!element && !!current.anchorNode && !!current.focusNode &&
      element.contains(current.anchorNode) && element.contains(current.focusNode);
    setSelection(usableSelection(current?.toString() ?? "", inside, pageText));
  }, [pageText]);

  return (
    <section className="tavik-pdf-viewer" aria-label={pickText(VIEWER_TEXTS.view)} data-testid="pdf-viewer">
      <div className="tavik-pdf-bar" role="toolbar">
        <button type="button" disabled={page <= 1} onClick={() => goTo(page - 1)}>
          {pickText(VIEWER_TEXTS.previous)}
        </button>
        <span data-testid="pdf-page-counter">{pickText(pageCounter(page, count))}</span>
        <button type="button" disabled={count === null || page >= count} onClick={() => goTo(page + 1)}>
          {pickText(VIEWER_TEXTS.next)}
        </button>
        <button type="button" disabled={zoom <= ZOOM.min} onClick={() => setZoom(zoomedOut)}>
          {pickText(VIEWER_TEXTS.zoomOut)}
        </button>
        <button type="button" disabled={zoom >= ZOOM.max} onClick={() => setZoom(zoomedIn)}>
          {pickText(VIEWER_TEXTS.zoomIn)}
        </button>
      </div>
      {quote !== undefined && quote.trim() !== "" && (
        <p className="tavik-pdf-quote" data-testid="pdf-quote">
          {pickText(VIEWER_TEXTS.passage)}
          <mark>{quote}</mark>
        </p>
      )}
      {rendering && <p role="status">{pickText(VIEWER_TEXTS.rendering)}</p>}
      {error !== null && (
        <p role="alert" className="tavik-pdf-error">
          {error}
        </p>
      )}
      <div className="tavik-pdf-page">
        <canvas ref={canvas} aria-label={pickText(canvasLabel(page))} data-testid="pdf-canvas" />
      </div>
      <details className="tavik-pdf-text">
        <summary>{pickText(VIEWER_TEXTS.pageText)}</summary>
        {pageText === "" ? (
          <p>{pickText(VIEWER_TEXTS.noTextLayer)}</p>
        ) : (
          <pre ref={pageTextElement} data-testid="pdf-page-text" onMouseUp={checkSelection} onKeyUp={checkSelection} tabIndex={0}>
            {parts ? (
              <>
                {parts[0]}
                <mark>{parts[1]}</mark>
                {parts[2]}
              </>
            ) : (
              pageText
            )}
          </pre>
        )}
      </details>
      {onSelect && pageText !== "" && (
        <div className="tavik-pdf-select">
          <p>{pickText(VIEWER_TEXTS.selectHint)}</p>
          <button type="button" disabled={selection === null} onClick={() => selection !== null && onSelect({ page, text: selection })}>
            {pickText(VIEWER_TEXTS.useSelection)}
          </button>
        </div>
      )}
    </section>
  );
}
