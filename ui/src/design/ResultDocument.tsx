// The result preview: a document's prepared blocks in the shared design, with chart blocks drawn as SVG in
// place of their fence. Texts never become HTML; inline Markdown goes through `InlineText`.
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";

import { SvgChart } from "../charts/SvgChart";
import { parseChartSpec } from "../charts/spec";
import { typedSectionNumbers, withoutSectionNumber } from "../documents/citations";
import { InlineText } from "../documents/InlineText";
import type { Language } from "../documents/language";
import { documentLocale } from "../documents/locale";
import { listEntries, listNumbers, type DocumentBlock, type ListBlock, type TableBlock, type TavikDocument } from "../documents/model";
import { CALLOUT_TONES, PALETTE } from "./palette";
import {
  alignDecimals,
  displayFormula,
  glossaryEntries,
  isLead,
  isSubtitle,
  isSummaryRow,
  numericColumns,
  parseCallout,
  quoteFormula,
} from "./patterns";
import { prepareBlocks } from "./prepare";

const CHART_LABEL = { de: "Diagramm", en: "Chart" } as const;

function Formula({ formula }: { formula: string }) {
  return (
    <div className="tavik-doc-formula">
      <code>{formula}</code>
    </div>
  );
}

function List({ block }: { block: ListBlock }) {
  const glossary = glossaryEntries(block);
  if (glossary) {
    return (
      <dl className="tavik-doc-glossary">
        {glossary.map((entry, index) => (
          <div key={index}>
            {entry.term.length > 0 && (
              <dt>
                <InlineText text={entry.term} />
              </dt>
            )}
            <dd>
              <InlineText text={entry.text} />
            </dd>
          </div>
        ))}
      </dl>
    );
  }
  const numbers = listNumbers(block);
  return (
    <ul className="tavik-doc-list">
      {listEntries(block).map((entry, index) => {
        const marker =
          entry.marker === "number" ? `${numbers[index]}.` : entry.marker === "todo" ? "☐" : entry.marker === "done" ? "☑" : "•";
        return (
          <li key={index} style={{ "--level": entry.level } as CSSProperties} data-marker={entry.marker}>
            <span className="tavik-doc-marker" aria-hidden="true">
              {marker}
            </span>
            <span>
              <InlineText text={entry.text} />
            </span>
          </li>
        );
      })}
    </ul>
  );
}

// A cell with a word or address too long for a column of its own may break it anywhere; other cells break between
// words only, so that a short word never splits.
const UNBROKEN_RUN = /\S{20}/;
const longWord = (text: string) => UNBROKEN_RUN.test(text) || undefined;

// Whether a table is wider than its box, told again whenever either changes size: such a box always shows its
// scrollbar (a box left to show one when needed lost it in Chromium when the table grew after the first layout).
function useWider(box: { current: HTMLElement | null }): boolean {
  const [wider, setWider] = useState(false);
  useLayoutEffect(() => {
    const element = box.current;
    const content = element?.firstElementChild;
    if (!element || !content || typeof ResizeObserver === "undefined") return undefined;
    const measure = () => setWider(content.getBoundingClientRect().width > element.clientWidth + 1);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    observer.observe(content);
    return () => observer.disconnect();
  }, [box]);
  return wider;
}

function Table({ block }: { block: TableBlock }) {
  const numeric = numericColumns(block, "docx");
  const rows = alignDecimals(block);
  const align = (column: number): CSSProperties["textAlign"] => block.align?.[column] ?? (numeric[column] ? "right" : "left");
  const box = useRef<HTMLDivElement>(null);
  const wide = useWider(box);
  return (
    <div ref={box} className="tavik-doc-table" data-wide={wide || undefined}>
      <table>
        <thead>
          <tr>
            {block.headers.map((header, column) => (
              <th key={column} style={{ textAlign: align(column) }} data-long={longWord(header)}>
                <InlineText text={header} />
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr key={index} data-summary={isSummaryRow(row[0] ?? "") || undefined}>
              {row.map((cell, column) => (
                <td key={column} style={{ textAlign: align(column) }} data-numeric={numeric[column] || undefined} data-long={longWord(cell)}>
                  <InlineText text={cell} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Quote({ text }: { text: string }) {
  const formula = quoteFormula(text);
  if (formula) return <Formula formula={formula.formula} />;
  const callout = parseCallout(text);
  const tone = CALLOUT_TONES[callout.tone];
  return (
    <aside
      className="tavik-doc-callout"
      data-tone={callout.tone}
      style={{ borderColor: tone.colour, background: tone.tint, color: tone.ink }}
    >
      {callout.label !== undefined && (
        <strong className="tavik-doc-callout-label" style={{ color: tone.colour === PALETTE.ink ? tone.ink : tone.colour }}>
          {callout.label}
        </strong>
      )}
      <p>
        <InlineText text={callout.body} />
      </p>
    </aside>
  );
}

function Block({
  block,
  blocks,
  index,
  language,
  sectionNumber,
  ownNumbers,
}: {
  block: DocumentBlock;
  blocks: readonly DocumentBlock[];
  index: number;
  language: Language;
  sectionNumber: number | undefined;
  ownNumbers: boolean;
}): ReactNode {
  switch (block.type) {
    case "heading": {
      const Tag = `h${Math.min(6, block.level + 1)}` as "h2";
      // Headings that carry their own numbers lose them; the preview shows its own.
      const text = sectionNumber !== undefined && ownNumbers ? withoutSectionNumber(block.text) : block.text;
      return (
        <Tag className="tavik-doc-heading" data-level={block.level}>
          {sectionNumber !== undefined && <span className="tavik-doc-section-number">{sectionNumber}</span>}
          <InlineText text={text} />
        </Tag>
      );
    }
    case "paragraph": {
      const formula = displayFormula(block.text);
      if (formula) return <Formula formula={formula.formula} />;
      const role = isSubtitle(blocks, index) ? "subtitle" : isLead(blocks, index) ? "lead" : undefined;
      return (
        <p className="tavik-doc-paragraph" data-role={role}>
          <InlineText text={role === "subtitle" ? block.text.trim().slice(1, -1) : block.text} />
        </p>
      );
    }
    case "list":
      return <List block={block} />;
    case "table":
      return <Table block={block} />;
    case "quote":
      return <Quote text={block.text} />;
    case "code": {
      const spec = block.language.trim().toLowerCase() === "chart" ? parseChartSpec(block.text) : undefined;
      if (spec) {
        return (
          <figure className="tavik-doc-chart">
            <SvgChart spec={spec} language={language} label={spec.title ?? CHART_LABEL[language]} />
          </figure>
        );
      }
      return (
        <pre className="tavik-doc-code" data-language={block.language || undefined}>
          <code>{block.text}</code>
        </pre>
      );
    }
    case "rule":
      return <hr className="tavik-doc-rule" />;
    case "pageBreak":
      return <hr className="tavik-doc-page-break" />;
  }
}

/** The prepared document as the result preview shows it. */
export function ResultDocument({ document }: { document: TavikDocument }) {
  return <DocumentBlocks blocks={prepareBlocks(document)} language={documentLocale(document)} testId="result-document" />;
}

/** Blocks in the shared design as they are (a chat reply shows its own text without the document's preparation). */
export function DocumentBlocks({ blocks, language, testId }: { blocks: readonly DocumentBlock[]; language: Language; testId?: string }) {
  const level2 = blocks.filter((block) => block.type === "heading" && block.level === 2).length;
  const numbered = level2 >= 2;
  const ownNumbers = numbered && typedSectionNumbers(blocks);
  let section = 0;
  return (
    <div className="tavik-result-text tavik-doc" lang={language} data-testid={testId}>
      {blocks.map((block, index) => {
        let sectionNumber: number | undefined;
        if (numbered && block.type === "heading" && block.level === 2) {
          section += 1;
          sectionNumber = section;
        }
        return (
          <Block
            key={index}
            block={block}
            blocks={blocks}
            index={index}
            language={language}
            sectionNumber={sectionNumber}
            ownNumbers={ownNumbers}
          />
        );
      })}
    </div>
  );
}
