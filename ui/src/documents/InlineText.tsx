// Shows an inline Markdown text as React elements. Texts from files, sources and models never
// become HTML: every piece is a text child, and only web addresses become links.
import { createContext, Fragment, useContext, type ReactNode } from "react";

import { splitCitations } from "./citation_marks";
import { isWebAddress, parseInline, type InlineMark, type InlineNode } from "./inline";

function wrap(content: ReactNode, mark: InlineMark, key: number): ReactNode {
  switch (mark.type) {
    case "bold":
      return <strong key={key}>{content}</strong>;
    case "italic":
      return <em key={key}>{content}</em>;
    case "code":
      return <code key={key}>{content}</code>;
    case "link":
      return isWebAddress(mark.attrs.href) ? (
        <a key={key} href={mark.attrs.href} rel="noopener noreferrer" target="_blank">
          {content}
        </a>
      ) : (
        <Fragment key={key}>{content}</Fragment>
      );
  }
}

/**
 * Where a citation mark "[S3]" is shown as something of its own (a chat reply names and opens its source), the
 * provider gives the element for each source a mark names ("[S1-3]" names three), or null for a source it does not
 * know; without a provider the marks stay text.
 */
export type CitationRenderer = (mark: string, key: string) => ReactNode | null;
export const CitationContext = createContext<CitationRenderer | null>(null);

// A mark shows the elements of the sources it names; when it names one the provider does not know, it also stays
// as it was written (after the elements of the others), never taken apart into marks the text does not hold.
function withCitations(text: string, cite: CitationRenderer | null, key: number): ReactNode {
  if (cite === null) return text;
  const pieces = splitCitations(text);
  if (!pieces.some((piece) => piece.marks !== undefined)) return text;
  return pieces.map((piece, index) => {
    if (piece.marks === undefined) return <Fragment key={`${key}-${index}`}>{piece.text}</Fragment>;
    const shown = piece.marks.map((mark, at) => cite(mark, `${key}-${index}-${at}`));
    const known = shown.filter((element) => element !== null);
    return (
      <Fragment key={`${key}-${index}`}>
        {known}
        {known.length < shown.length && piece.text}
      </Fragment>
    );
  });
}

function renderNode(node: InlineNode, index: number, cite: CitationRenderer | null): ReactNode {
  if (node.type === "hardBreak") return <br key={index} />;
  const marks = node.marks ?? [];
  const inCode = marks.some((mark) => mark.type === "code" || mark.type === "link");
  let content: ReactNode = inCode ? node.text : withCitations(node.text, cite, index);
  for (let i = marks.length - 1; i >= 0; i -= 1) content = wrap(content, marks[i]!, i);
  return <Fragment key={index}>{content}</Fragment>;
}

export function InlineText({ text }: { text: string }) {
  const cite = useContext(CitationContext);
  return <>{parseInline(text).map((node, index) => renderNode(node, index, cite))}</>;
}
