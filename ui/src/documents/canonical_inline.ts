// Bringing inline text of many Markdown dialects into the one inline subset of block texts.
import { outsideCode } from "./inline";
import { SUBSCRIPT, SUPERSCRIPT } from "./latex";

const ENTITIES: Readonly<Record<string, string>> = {
  nbsp: "\u00a0", amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", ndash: "–", mdash: "—", hellip: "…",
  minus: "−", shy: "", zwj: "", zwnj: "", thinsp: "\u2009", ensp: " ", emsp: " ", rarr: "→", larr: "←",
  harr: "↔", uarr: "↑", darr: "↓", rArr: "⇒", lArr: "⇐", hArr: "⇔", times: "×", divide: "÷", plusmn: "±",
  le: "≤", ge: "≥", ne: "≠", asymp: "≈", infin: "∞", deg: "°", middot: "·", bull: "•", laquo: "«",
  raquo: "»", bdquo: "„", ldquo: "“", rdquo: "”", lsquo: "‘", rsquo: "’", sbquo: "‚", euro: "€",
  pound: "£", copy: "©", reg: "®", trade: "™", sup1: "¹", sup2: "²", sup3: "³", frac12: "½", frac14: "¼",
  frac34: "¾", micro: "µ", sect: "§", para: "¶", alpha: "α", beta: "β", gamma: "γ", delta: "δ",
  Delta: "Δ", mu: "\u03bc", pi: "π", sigma: "σ", Sigma: "Σ", lambda: "λ", omega: "ω", Omega: "Ω",
  theta: "θ", sum: "\u2211", radic: "√",
};

// Code tags become backticks in pairs only (see html() below): a lone one is dropped.
const TAG_REPLACEMENTS: Readonly<Record<string, string>> = {
  b: "**", strong: "**", i: "*", em: "*", cite: "*", dfn: "*", var: "*",
  code: "", kbd: "", tt: "", samp: "", br: "\n",
};
const REMOVED_TAGS =
  "u|ins|mark|s|del|strike|span|font|small|big|center|p|div|section|article|header|footer|abbr|time|label|hr|wbr";
const TAG = new RegExp(
  `<(\\/?)(b|strong|i|em|cite|dfn|var|code|kbd|tt|samp|br|q|${REMOVED_TAGS})(?=[\\s/>])[^<>]*>`,
  "gi",
);

/** The "<" of every tag the cleaning below converts or removes (anchors, sub- and superscripts included). */
export const CONVERTED_TAG_START = new RegExp(
  `<(?=\\/?(?:a|sub|sup|b|strong|i|em|cite|dfn|var|code|kbd|tt|samp|br|q|${REMOVED_TAGS})(?=[\\s/>]))`,
  "gi",
);

function mapAll(x: string, table: Readonly<Record<string, string>>): string {
  const chars = [...x];
  return chars.every((c) => table[c] !== undefined) ? chars.map((c) => table[c]).join("") : x;
}

// Anchors are converted before the other steps, while their address is still inside the tag: the
// later steps protect bare web addresses, which would cut an anchor's tag apart.
function anchors(text: string): string {
  if (!text.includes("<")) return text;
  return text.replace(
    /<a\s[^<>]*?\bhref\s*=\s*(?:"([^"<>]*)"|'([^'<>]*)')[^<>]*>([^<>]{1,500})<\/a\s*>/gi,
    (_, double: string | undefined, single: string | undefined, label: string) => {
      const target = (double ?? single ?? "").trim();
      return /^https?:\/\//i.test(target) ? `[${label}](${target})` : label;
    },
  );
}

function outsideCodeSpans(text: string, transform: (stretch: string) => string): string {
  let result = "";
  let last = 0;
  for (const match of text.matchAll(/`[^`\n]+`/g)) {
    result += transform(text.slice(last, match.index)) + match[0];
    last = match.index + match[0].length;
  }
  return result + transform(text.slice(last));
}

function html(text: string): string {
  if (!text.includes("<")) return text;
  return text
    .replace(/<sub>([^<>]{1,40})<\/sub>/gi, (_, x: string) => mapAll(x, SUBSCRIPT))
    .replace(/<sup>([^<>]{1,40})<\/sup>/gi, (_, x: string) => mapAll(x, SUPERSCRIPT))
    // Emphasis or code around nothing would leave bare markers ("****" reads as a rule).
    .replace(/<(b|strong|i|em|cite|dfn|var|code|kbd|tt|samp)(?=[\s/>])[^<>]*>([ \t]*)<\/\1[ \t]*>/gi, "$2")
    // A code tag pair becomes a code span. A lone code tag's backtick would pair with the backticks of a code span
    // further on and change which text is code when read again, so it is dropped.
    .replace(/<(code|kbd|tt|samp)(?=[\s/>])[^<>]*>([^`\n]*?)<\/\1[ \t]*>/gi, "`$2`")
    .replace(TAG, (_, closing: string, name: string) => {
      const lower = name.toLowerCase();
      if (lower === "q") return closing ? "“" : "„";
      return TAG_REPLACEMENTS[lower] ?? "";
    });
}

function characterReferences(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(
    /&(?:([A-Za-z][A-Za-z0-9]{1,7})|#[xX]([0-9A-Fa-f]{1,6})|#([0-9]{1,7}));/g,
    (whole, name: string | undefined, hex: string | undefined, decimal: string | undefined) => {
      if (name !== undefined) return ENTITIES[name] ?? ENTITIES[name.toLowerCase()] ?? whole;
      const code = parseInt(hex ?? decimal ?? "", hex !== undefined ? 16 : 10);
      if (code < 1 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return whole;
      return String.fromCodePoint(code);
    },
  );
}

const S_NUMBER = "S\\d{1,3}";
const S_LIST = new RegExp(`\\[(${S_NUMBER}(?:[ \\t]*[,;][ \\t]*${S_NUMBER})+)\\]`, "g");
const S_PARENTHESES = new RegExp(`\\((${S_NUMBER}(?:[ \\t]*[,;][ \\t]*${S_NUMBER})*)\\)`, "g");

/** Citation marks in full-width brackets ("【S2】", as some models write them) in the subset's form "[S2]". */
export function fullWidthCitations(text: string): string {
  return text.replace(/【[ \t]*S[ \t]*(\d{1,3})[ \t]*】/g, "[S$1]");
}

function citationMarks(list: string): string {
  return list
    .split(/[,;]/)
    .map((part) => `[${part.trim()}]`)
    .join("");
}

function superscriptNumber(value: number): string {
  return [...String(value)].map((digit) => SUPERSCRIPT[digit]).join("");
}

function canonicalStretch(
  stretch: string,
  footnotes: ReadonlyMap<string, number> | undefined,
  citationMode: boolean,
  keepCitationLists: boolean,
): string {
  let text = html(stretch);
  text = characterReferences(text);
  text = text.replace(/(?<![\p{L}\p{N}_\\*])__([^\s_\\]|[^\s_][^_\n]*[^\s\\_])__(?![\p{L}\p{N}_])/gu, "**$1**");
  text = text.replace(
    /(?<=^|[\s(\[{"'„“‘—–\/-])_([^\s_\\]|[^\s_][^_\n]*[^\s\\_])_(?=$|[\s)\]}.,;:!?"'“”’—–\/-])/gu,
    "*$1*",
  );
  text = text.replace(/(?<!=)==([^\s=]|[^\s=][^=\n]*[^\s=])==(?!=)/g, "**$1**");
  text = text.replace(/~~([^\s~]|[^\s~][^~\n]*[^\s~])~~/g, "$1");
  // Before the links to anchors: "【S2】(#1)" would otherwise become a link that the next reading removes.
  text = fullWidthCitations(text);
  text = text.replace(/\[([^\]\n]{1,200})\]\(#[^)\s]*\)/g, "$1");
  if (!keepCitationLists) text = text.replace(S_LIST, (_, list: string) => citationMarks(list));
  if (citationMode) text = text.replace(S_PARENTHESES, (_, list: string) => citationMarks(list));
  text = text.replace(/\\\\|\\([!#$%&'()+,\-./:;<=>?@^_{|}~"])/g, (whole, escaped: string | undefined) => escaped ?? whole);
  if (footnotes !== undefined) {
    text = text.replace(/\[\^([^\]\s]{1,40})\]/g, (_, id: string) => {
      const number = footnotes.get(id);
      return number === undefined ? "" : superscriptNumber(number);
    });
  }
  return text;
}

/**
 * Cleans inline text read from Markdown: HTML, entities and foreign emphasis become the inline subset. A list of
 * citation marks "[S1, S4]" becomes one mark per source, unless `keepCitationLists` asks for it as written (the
 * chat reads such a list itself and shows a mark it cannot resolve as the model wrote it).
 */
export function canonicalInline(
  text: string,
  footnotes?: ReadonlyMap<string, number>,
  citationMode = false,
  keepCitationLists = false,
): string {
  return outsideCode(outsideCodeSpans(text, anchors), (stretch) => canonicalStretch(stretch, footnotes, citationMode, keepCitationLists));
}
