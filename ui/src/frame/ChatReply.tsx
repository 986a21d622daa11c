// A chat reply as the reader sees it: its Markdown in the shared document design, and each citation mark as a
// chip that names its source and page and opens the cited passage in the source preview.
import { useCallback, useMemo, type ReactNode } from "react";

import { DocumentBlocks } from "../design/ResultDocument";
import { keepKnownCitations } from "../documents/citation_marks";
import { CitationContext } from "../documents/InlineText";
import { textLocale } from "../documents/locale";
import { parseMarkdown } from "../documents/markdown_in";
import type { DocumentBlock, SourceReference } from "../documents/model";
import { openCitation } from "../pdf_viewer/texts";
import { currentLanguage, pickText } from "../shell/language";

export interface ChatReplyProps {
  text: string;
  sourceRefs: readonly SourceReference[];
  // While the answer streams its references have not arrived yet: its marks stay as written until then.
  streaming?: boolean;
  // Whether the source a reference names is still in the workspace (only then can it be opened).
  canOpen(reference: SourceReference): boolean;
  onOpen(reference: SourceReference): void;
}

// "S3 · Skript.pdf · S. 1" names the mark "S3" and is shown as "Skript.pdf · S. 1".
export function referenceMark(reference: SourceReference): string | undefined {
  return /^(S\d{1,3}) · /.exec(reference.label)?.[1];
}

export function citationChipText(reference: SourceReference): string {
  return reference.label.replace(/^S\d{1,3} · /, "");
}

function blocksOf(text: string): DocumentBlock[] {
  try {
    // Lists of marks stay as written, so that a mark whose sources are unknown is shown as the model wrote it.
    return parseMarkdown(text, { keepCitationLists: true });
  } catch {
    return [{ type: "paragraph", text }];
  }
}

// A finished answer shows a mark that names none of its sources as the result and the files do: not at all (a range
// or list keeps the sources it names). When a reference names no mark, the marks cannot be told apart and all stay.
function shownText(text: string, sourceRefs: readonly SourceReference[], byMark: ReadonlyMap<string, SourceReference>): string {
  if (sourceRefs.some((reference) => referenceMark(reference) === undefined)) return text;
  return keepKnownCitations(text, (mark) => byMark.has(mark));
}

export function ChatReply({ text, sourceRefs, streaming = false, canOpen, onOpen }: ChatReplyProps) {
  const byMark = useMemo(() => {
    const marks = new Map<string, SourceReference>();
    for (const reference of sourceRefs) {
      const mark = referenceMark(reference);
      if (mark !== undefined && !marks.has(mark)) marks.set(mark, reference);
    }
    return marks;
  }, [sourceRefs]);
  const shown = streaming ? text : shownText(text, sourceRefs, byMark);
  const blocks = useMemo(() => blocksOf(shown), [shown]);
  const cite = useCallback(
    (mark: string, key: string): ReactNode | null => {
      const reference = byMark.get(mark);
      // A mark whose reference has not arrived yet stays as it was written.
      if (reference === undefined) return null;
      const name = pickText(openCitation(reference.label, reference.page));
      if (!canOpen(reference)) {
        return (
          <span key={key} className="tavik-cite" data-mark={mark} title={name}>
            {citationChipText(reference)}
          </span>
        );
      }
      return (
        <button key={key} type="button" className="tavik-cite" data-mark={mark} title={name} aria-label={name} onClick={() => onOpen(reference)}>
          {citationChipText(reference)}
        </button>
      );
    },
    [byMark, canOpen, onOpen],
  );
  return (
    <CitationContext.Provider value={cite}>
      <DocumentBlocks blocks={blocks} language={textLocale(shown) ?? currentLanguage()} testId="chat-reply" />
    </CitationContext.Provider>
  );
}
