// The inline Markdown subset of block texts: bold, italic, code, web links, hard breaks and escapes.
//
// The parser never searches the text again for a closing token: one pass builds tables of the next
// unescaped occurrence of every token and of each parenthesis' partner, so every lookup is constant
// time and adversarial input (thousands of unclosed "[a](" or "**") stays linear.

export type InlineMark =
  | { type: "bold" }
  | { type: "italic" }
  | { type: "code" }
  | { type: "link"; attrs: { href: string } };

export type InlineNode = { type: "text"; text: string; marks?: InlineMark[] } | { type: "hardBreak" };

const MAX_DEPTH = 8;
const NONE = -1;
const ESCAPABLE = new Set(["\\", "*", "`", "[", "]"]);
const WEB_ADDRESS = /^https?:\/\/[^\s<>]+$/i;

export function isWebAddress(target: string): boolean {
  return WEB_ADDRESS.test(target);
}

/** Tables of "next unescaped position at or after i" for each token; -1 when there is none. */
class TokenIndex {
  readonly backtick: Int32Array;
  readonly bracket: Int32Array;
  readonly closeParen: Int32Array;
  readonly stars: [Int32Array, Int32Array, Int32Array];
  readonly matchingParen: Map<number, number>;
  readonly whitespace: Int32Array;

  constructor(readonly text: string) {
    const n = text.length;
    const escaped = new Uint8Array(n + 1);
    for (let i = 0, run = 0; i < n; i += 1) {
      escaped[i] = run % 2;
      run = text[i] === "\\" ? run + 1 : 0;
    }
    const table = () => new Int32Array(n + 1).fill(NONE);
    this.backtick = table();
    this.bracket = table();
    this.closeParen = table();
    this.whitespace = table();
    this.stars = [table(), table(), table()];
    let starRun = 0;
    for (let i = n - 1; i >= 0; i -= 1) {
      const c = text[i]!;
      const free = escaped[i] === 0;
      this.backtick[i] = free && c === "`" ? i : this.backtick[i + 1]!;
      this.bracket[i] = free && (c === "[" || c === "]") ? i : this.bracket[i + 1]!;
      this.closeParen[i] = free && c === ")" ? i : this.closeParen[i + 1]!;
      this.whitespace[i] = free && /\s/.test(c) ? i : this.whitespace[i + 1]!;
      starRun = c === "*" ? starRun + 1 : 0;
      for (let k = 0; k < 3; k += 1) {
        const stars = this.stars[k]!;
        stars[i] = free && starRun >= k + 1 ? i : stars[i + 1]!;
      }
    }
    this.matchingParen = new Map();
    const open: number[] = [];
    for (let i = 0; i < n; i += 1) {
      if (escaped[i] !== 0) continue;
      if (text[i] === "(") open.push(i);
      else if (text[i] === ")" && open.length > 0) this.matchingParen.set(open.pop()!, i);
    }
  }
}

function within(position: number, end: number): number {
  return position !== NONE && position < end ? position : NONE;
}

function withMark(marks: readonly InlineMark[], mark: InlineMark): InlineMark[] {
  return [...marks, mark];
}

function textNode(text: string, marks: readonly InlineMark[]): InlineNode {
  return marks.length > 0 ? { type: "text", text, marks: [...marks] } : { type: "text", text };
}

function unescapeCode(raw: string): string {
  return raw.replace(/\\([\\`])/g, "$1");
}

function parseRange(
  index: TokenIndex,
  start: number,
  end: number,
  marks: readonly InlineMark[],
  depth: number,
  out: InlineNode[],
): void {
  const text = index.text;
  if (depth > MAX_DEPTH) {
    if (end > start) out.push(textNode(text.slice(start, end), marks));
    return;
  }
  let run = "";
  const flush = () => {
    if (run.length > 0) out.push(textNode(run, marks));
    run = "";
  };
  let i = start;
  while (i < end) {
    const c = text[i]!;
    if (c === "\\" && i + 1 < end && ESCAPABLE.has(text[i + 1]!)) {
      run += text[i + 1];
      i += 2;
      continue;
    }
    if (c === "\n") {
      flush();
      out.push({ type: "hardBreak" });
      i += 1;
      continue;
    }
    if (c === "`") {
      const close = within(index.backtick[i + 1]!, end);
      if (close !== NONE && close > i + 1) {
        flush();
        out.push(textNode(unescapeCode(text.slice(i + 1, close)), withMark(marks, { type: "code" })));
        i = close + 1;
        continue;
      }
    } else if (c === "[") {
      const link = findLink(index, i, end);
      if (link) {
        flush();
        parseRange(index, i + 1, link.textEnd, withMark(marks, { type: "link", attrs: { href: link.href } }), depth + 1, out);
        i = link.next;
        continue;
      }
    } else if (c === "*") {
      const length = text.startsWith("***", i) ? 3 : text.startsWith("**", i) ? 2 : 1;
      const close = within(index.stars[length - 1]![i + length]!, end);
      if (close !== NONE && close > i + length) {
        flush();
        const added: InlineMark[] =
          length === 3 ? [{ type: "bold" }, { type: "italic" }] : length === 2 ? [{ type: "bold" }] : [{ type: "italic" }];
        parseRange(index, i + length, close, [...marks, ...added], depth + 1, out);
        i = close + length;
        continue;
      }
    }
    run += c;
    i += 1;
  }
  flush();
}

function findLink(index: TokenIndex, open: number, end: number): { href: string; textEnd: number; next: number } | null {
  const text = index.text;
  const bracket = within(index.bracket[open + 1]!, end);
  if (bracket === NONE || text[bracket] !== "]" || text[bracket + 1] !== "(" || bracket + 1 >= end) return null;
  const paren = bracket + 1;
  const matching = index.matchingParen.get(paren);
  if (matching !== undefined && matching < end) {
    const space = within(index.whitespace[paren + 1]!, matching);
    const target = text.slice(paren + 1, matching);
    if (space === NONE && target.length > 0 && isWebAddress(target)) {
      return { href: target, textEnd: bracket, next: matching + 1 };
    }
  }
  const close = within(index.closeParen[paren + 1]!, end);
  if (close === NONE) return null;
  const target = text.slice(paren + 1, close);
  if (target.length === 0 || !isWebAddress(target)) return null;
  return { href: target, textEnd: bracket, next: close + 1 };
}

/** Reads inline Markdown into text nodes with marks (outermost first) and hard breaks. */
export function parseInline(text: string, marks: readonly InlineMark[] = [], depth = 0): InlineNode[] {
  const out: InlineNode[] = [];
  parseRange(new TokenIndex(text), 0, text.length, marks, depth, out);
  return out;
}

export function plainInline(text: string): string {
  return parseInline(text)
    .map((node) => (node.type === "text" ? node.text : "\n"))
    .join("");
}

export function escapeInline(text: string): string {
  return text.replace(/[\\*`[\]]/g, "\\$&");
}

// Protected pieces: code spans, link targets "](…)" (not in-page anchors, which the Markdown reader
// turns into plain text, nor "](\#…", the Markdown writer's escape of text that would read as one) and bare web
// addresses, each with parentheses nested one level. Two backticks with nothing between them are no code span
// (the inline reader shows them as they are), so the second may open one.
// Neither holds a backtick: the inline reader knows no bare addresses and takes a link only to a web address, so
// elsewhere a backtick opens a code span, and a piece reaching over it would leave the span's text unprotected.
const PROTECTED =
  /`[^`\n]+`|\]\((?!\\?#)(?:[^\s()`]|\([^\s()`]*\))*\)|https?:\/\/(?:[^\s<>()`]|\([^\s<>()`]*\))+/gi;

/** Applies `transform` to the stretches between code spans, link targets and bare web addresses. */
export function outsideCode(text: string, transform: (stretch: string) => string): string {
  let result = "";
  let last = 0;
  for (const match of text.matchAll(PROTECTED)) {
    result += transform(text.slice(last, match.index)) + match[0];
    last = match.index + match[0].length;
  }
  return result + transform(text.slice(last));
}
