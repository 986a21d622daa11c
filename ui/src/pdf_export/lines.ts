// Line breaking: greedy filling between spaces, words wider than the line broken between grapheme
// clusters, and balanced setting for titles and headings.
import type { InlineItem } from "./inline";
import type { MeasuredSegment, ShapedSegment, Shaper } from "./shaper";

export interface LineItem extends MeasuredSegment {
  space?: boolean;
}

export interface Line {
  items: LineItem[];
  width: number;
}

export interface LineOptions {
  size: number;
  width: number;
  /** A factor of the size added after every character and space. */
  tracking?: number;
  /** Spaces are no break points: lines break between any grapheme clusters (code). */
  anywhere?: boolean;
}

type Token = { type: "word"; parts: LineItem[]; width: number } | { type: "space"; item: LineItem } | { type: "break" };

const EPSILON = 1e-6;

/** Measures the items once; the result can be filled into lines of any width. */
export class LineSetter {
  private readonly tokens: Token[] = [];

  constructor(
    private readonly shaper: Shaper,
    items: readonly InlineItem[],
    private readonly options: Omit<LineOptions, "width">,
  ) {
    let word: LineItem[] = [];
    let wordWidth = 0;
    const endWord = () => {
      if (word.length > 0) this.tokens.push({ type: "word", parts: word, width: wordWidth });
      word = [];
      wordWidth = 0;
    };
    const tracking = options.tracking ?? 0;
    for (const item of items) {
      if (item.kind === "break") {
        endWord();
        this.tokens.push({ type: "break" });
        continue;
      }
      if (item.kind === "symbol") {
        const measured = shaper.measure(item, options.size, tracking);
        word.push(measured);
        wordWidth += measured.width;
        continue;
      }
      const pieces = options.anywhere ? [item.text] : item.text.split(/( +)/);
      pieces.forEach((piece, index) => {
        if (piece.length === 0) return;
        if (index % 2 === 1) {
          endWord();
          const space: ShapedSegment = { kind: "text", text: " ", style: item.style };
          this.tokens.push({ type: "space", item: { ...shaper.measure(space, options.size, tracking), space: true } });
          return;
        }
        const measured = shaper.measure({ kind: "text", text: piece, style: item.style }, options.size, tracking);
        word.push(measured);
        wordWidth += measured.width;
      });
    }
    endWord();
  }

  widestWord(): number {
    let widest = 0;
    for (const token of this.tokens) if (token.type === "word") widest = Math.max(widest, token.width);
    return widest;
  }

  /** Greedy lines for a width; every line holds at least one grapheme cluster, even at width 0 or less. */
  lines(width: number): Line[] {
    const lines: Line[] = [];
    let current: LineItem[] = [];
    let currentWidth = 0;
    let pending: LineItem | null = null;
    const pushLine = () => {
      lines.push({ items: current, width: currentWidth });
      current = [];
      currentWidth = 0;
      pending = null;
    };
    const add = (item: LineItem) => {
      const last = current[current.length - 1];
      if (last && !last.space && !item.space && last.segment.kind === "text" && item.segment.kind === "text" && last.segment.style === item.segment.style) {
        current[current.length - 1] = {
          segment: { kind: "text", text: last.segment.text + item.segment.text, style: last.segment.style },
          size: last.size,
          width: last.width + item.width,
        };
      } else current.push(item);
      currentWidth += item.width;
    };
    const tracking = this.options.tracking ?? 0;
    const placeLong = (parts: LineItem[]) => {
      for (const part of parts) {
        const units: LineItem[] =
          part.segment.kind === "text"
            ? [...part.segment.text].map((character) => {
                const segment: ShapedSegment = { kind: "text", text: character, style: part.segment.style };
                return this.shaper.measure(segment, this.options.size, tracking);
              })
            : [part];
        for (const unit of units) {
          if (current.length > 0 && currentWidth + unit.width > width + EPSILON) pushLine();
          add(unit);
        }
      }
    };
    for (const token of this.tokens) {
      if (token.type === "break") {
        pushLine();
      } else if (token.type === "space") {
        if (current.length > 0) pending = token.item;
      } else {
        const spaceWidth: number = pending ? (pending as LineItem).width : 0;
        if (current.length > 0 && currentWidth + spaceWidth + token.width <= width + EPSILON) {
          if (pending) current.push(pending), (currentWidth += spaceWidth);
          for (const part of token.parts) add(part);
        } else {
          if (current.length > 0) pushLine();
          if (token.width <= width + EPSILON) for (const part of token.parts) add(part);
          else placeLong(token.parts);
        }
        pending = null;
      }
    }
    if (current.length > 0 || lines.length === 0) pushLine();
    return lines;
  }

  /** Lines of the narrowest width (found in 9 halvings) that needs no more lines than the full width. */
  balanced(width: number): Line[] {
    const full = this.lines(width);
    if (full.length < 2) return full;
    let low = Math.max(0.4 * width, this.widestWord() + 1);
    let high = width;
    let best = full;
    if (low >= high) return full;
    for (let step = 0; step < 9; step += 1) {
      const middle = (low + high) / 2;
      const lines = this.lines(middle);
      if (lines.length === full.length) {
        high = middle;
        best = lines;
      } else low = middle;
    }
    return best;
  }
}

export function breakLines(shaper: Shaper, items: readonly InlineItem[], options: LineOptions): Line[] {
  return new LineSetter(shaper, items, options).lines(options.width);
}

export function balancedLines(shaper: Shaper, items: readonly InlineItem[], options: LineOptions): Line[] {
  return new LineSetter(shaper, items, options).balanced(options.width);
}
