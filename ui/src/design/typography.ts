// Text cleanup of prepared documents: symbols and emoji, headings, typography, non-breaking spaces and
// widow words. Everything here is pure; the typography passes skip code spans, link targets and bare web
// addresses through `outsideCode`.
import type { Language } from "../documents/language";
import { outsideCode, plainInline } from "../documents/inline";

const NBSP = "\u00A0";

// Code points whose presence makes the symbol cleanup run at all.
const SYMBOL_TRIGGER = /[\u2190-\u2BFF\u{1F000}-\u{1FAFF}\uFE0F\u3030\u303D\u3297\u3299]/u;
const SYMBOL_REPLACEMENTS: readonly [RegExp, string][] = [
  [/☑\uFE0F|[✅✔🗸]/gu, "✓"],
  [/[❌✖❎✘]/gu, "✗"],
  [/[➡👉]/gu, "→"],
  [/[⬅👈]/gu, "←"],
  [/⬆/gu, "↑"],
  [/⬇/gu, "↓"],
];
const KEPT_SYMBOLS = "©®™✓✗★☆☐☑↔↕↖↗↘↙";
const EMOJI = /[\p{Extended_Pictographic}\p{Emoji_Modifier}\p{Regional_Indicator}\uFE0F\u200D\u20E3]/gu;

function withoutEmoji(text: string): string {
  return text.replace(EMOJI, (found) => (KEPT_SYMBOLS.includes(found) ? found : ""));
}

/** Check marks, crosses and arrows to plain symbols; every other emoji removed; blanks tidied. */
export function cleanSymbols(text: string): string {
  if (!SYMBOL_TRIGGER.test(text)) return text;
  let result = text;
  for (const [pattern, replacement] of SYMBOL_REPLACEMENTS) result = result.replace(pattern, replacement);
  result = withoutEmoji(result);
  return result
    .replace(/(^|[ \t])\*\* /gm, "$1**")
    .replace(/^[ \t]*[→←↑↓][ \t]*/, "")
    .replace(/[ \t]+/g, " ")
    .replace(/^ +| +$/gm, "");
}

function unwrapEmphasis(text: string): string {
  const match = /^(\*{1,3})([^*][^]*?[^*]|[^*])\1$/.exec(text);
  return match ? match[2]!.trim() : text;
}

/**
 * Headings: symbol cleanup, leading emoji removed, trimmed, a text wholly in "*", "**" or "***" unwrapped, and
 * a trailing ":" removed. A label written "**Label**:" loses its colon before the emphasis is unwrapped.
 */
export function cleanHeading(text: string): string {
  let result = cleanSymbols(text);
  result = result.replace(/^(?:[\p{Extended_Pictographic}\p{Emoji_Modifier}\uFE0F\u200D\u20E3]|\s)+/u, (lead) =>
    [...lead].filter((c) => KEPT_SYMBOLS.includes(c)).join(""),
  );
  result = result.trim();
  for (let round = 0; round < 2; round += 1) {
    result = unwrapEmphasis(result).replace(/\s*:$/, "").trim();
  }
  return result;
}

// Typographic replacements of one stretch outside code.
function typographyStretch(text: string, language: Language, hasEquals: boolean): string {
  let t = text
    .replace(/(?<!\.)\.\.\.(?!\.)/g, "…")
    .replace(/ <=> /g, " ⇔ ")
    .replace(/[ \t]*(?<![<-])<->(?![->])[ \t]*/g, " ↔ ")
    .replace(/(?<![-<=>])--?>(?![->])/g, "→")
    .replace(/(?<![=<>!])=>(?![=>])/g, "⇒")
    .replace(/(?<= )<-(?= )/g, "←")
    .replace(/ >= /g, " ≥ ")
    .replace(/ <= /g, " ≤ ")
    .replace(/ != /g, " ≠ ")
    .replace(/\+\/-|\+-(?=\d)/g, "±")
    .replace(/(\d) x (?=\d)/g, "$1 × ")
    .replace(/ -- /g, " – ")
    .replace(/(?<![\d.,:/-])(\d{1,4})-(\d{1,4})(?![\d.,:/-])/g, "$1–$2");
  t = t.replace(/(?<=\S) - (?=\S)/g, (found, offset: number, whole: string) => {
    const left = whole[offset - 1]!;
    const right = whole[offset + found.length]!;
    return hasEquals && /\d/.test(left) && /\d/.test(right) ? " − " : " – ";
  });
  const [open, close] = language === "de" ? ["„", "“"] : ["“", "”"];
  const [openSingle, closeSingle] = language === "de" ? ["‚", "‘"] : ["‘", "’"];
  if (language === "de") t = t.replace(/“([^“”\n]{1,400})”/g, "„$1“");
  else t = t.replace(/„([^„“\n]{1,400})“/g, "“$1”");
  t = t.replace(/(^|[\s(\[{/–—*_-])"([^"]{1,400})"/g, `$1${open}$2${close}`);
  t = t
    .replace(/(?<=\p{L})'(?=\p{L})/gu, "’")
    .replace(/'(?=\d\d(?:s\b|(?!\d)))/g, "’")
    .replace(/(^|[\s(\[{/–—*_-])'([^'\n]{1,200})'(?![\p{L}\d])/gu, `$1${openSingle}$2${closeSingle}`)
    .replace(/(?<=\p{L}s)'(?![\p{L}\d])/gu, "’");
  return t;
}

/** Arrows, relations, dashes, multiplication and quotation marks in the document's language. */
export function applyTypography(text: string, language: Language): string {
  const hasEquals = text.includes("=");
  return outsideCode(text, (stretch) => typographyStretch(stretch, language, hasEquals));
}

const UNIT =
  "(?:%|‰|°C|°F|°|ppm|cm²|cm³|m²|m³|min|bar|px|pt|mol|EUR|USD|Euro|Prozent|percent|[kMGmµnc]?(?:mol|Pa|Hz|m|g|l|L|s|W|V|A|J|N|K|B)|h|d|€|\\$|£)";
const NBSP_RULES: readonly RegExp[] = [
  new RegExp(`(?<=\\d) (?=${UNIT}(?![\\p{L}\\d]))`, "gu"),
  /(?<=\d) (?=\p{L}{1,12}\/\p{L}{1,6}(?![\p{L}\d]))/gu,
  /(?<=(?:^|[^\p{L}\d])(?:S|Nr|Abb|Kap|Tab|Fig|Abs|Bd|Art|Gl|Eq|Sec|Ch|No|Vol|p|pp)\.) (?=\d)/gu,
  /(?<=§) (?=\d)/gu,
  / (?=[–—] )/gu,
  /(?<=(?:^|[^\p{L}\d])[zdusoi]\.) (?=\p{L}\.)/gu,
  /(?<=(?:^|[^\p{L}\d])\p{L}{2,10}) (?=\d{1,4}(?:$|[\s.,;:!?)\]–—]))/gu,
];

/** Non-breaking spaces after numbers before units, in abbreviations and before dashes. */
export function applyNonBreakingSpaces(text: string): string {
  return outsideCode(text, (stretch) => {
    let t = stretch;
    for (const rule of NBSP_RULES) t = t.replace(rule, NBSP);
    return t;
  });
}

/** Binds the last word of a longer text to the one before it. */
export function avoidWidow(text: string): string {
  const words = text.split(/\s+/).filter((word) => word.length > 0);
  if (words.length < 6) return text;
  const blank = text.lastIndexOf(" ");
  if (blank <= 0 || /\s/.test(text.slice(blank + 1))) return text;
  const last = text.slice(blank + 1);
  const beforeLast = text.slice(0, blank).split(/\s/).pop() ?? "";
  if (last.length === 0 || last.length > 12 || /[`[\]()]|https?:\/\//i.test(last)) return text;
  if (beforeLast.length === 0 || plainInline(beforeLast).length > 16) return text;
  return `${text.slice(0, blank)}${NBSP}${last}`;
}
