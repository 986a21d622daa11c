// Shows an inline Markdown text as React elements. Texts from files, sources and models never
// become HTML: every piece is a text child, and only web addresses become links.
import { Fragment, type ReactNode } from "react";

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

function renderNode(node: InlineNode, index: number): ReactNode {
  if (node.type === "hardBreak") return <br key={index} />;
  const marks = node.marks ?? [];
  let content: ReactNode = node.text;
  for (let i = marks.length - 1; i >= 0; i -= 1) content = wrap(content, marks[i]!, i);
  return <Fragment key={index}>{content}</Fragment>;
}

export function InlineText({ text }: { text: string }) {
  return <>{parseInline(text).map(renderNode)}</>;
}
