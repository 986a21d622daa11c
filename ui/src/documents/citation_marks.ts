// Citation marks as answers write them: "[S3]", a range "[S1-3]" or "[S1–S3]", a list "[S1, S4]" or "[S1; S4]",
// or a mix of these. Every reader of the marks goes through this one parser: the chat shows a chip for each source
// a mark names, the agent turns the sources a mark names into citations, the citation numbering counts them, the
// PDF and Word files show a raised number for each, and the bar's plain text and the notes of a workbook leave the
// marks out.
//
// One rule for a mark that names a source the text has no reference for, wherever the text is shown or written: it
// is left out (with the blanks before it), and a range or list keeps the sources it does name, one mark each.

/** One mark in square brackets: "S" and a number, then further numbers (each optionally with "S") after a dash,
 * an en dash, a comma or a semicolon. */
export const CITATION_GROUP = String.raw`\[S\d+(?:\s*[-–,;]\s*S?\d+)*\]`;

/** A range whose ends lie further apart than this names only its two ends: "[S1-25]" names all 25 sources,
 * "[S1-26]" S1 and S26. */
export const MAX_RANGE = 24;

/** A pattern that finds every citation mark (and, with `blankBefore`, one blank before it). */
export function citationGroups(blankBefore = false): RegExp {
  return new RegExp(`${blankBefore ? " ?" : ""}${CITATION_GROUP}`, "g");
}

/** The sources a mark names, in its order and each once: "[S1-3]" names S1, S2 and S3, "[S1, S4]" S1 and S4. A
 * number is named with its digits as written ("[S01]" names S01, which no source has). */
export function citationMarkNames(group: string): string[] {
  const names: string[] = [];
  const add = (name: string) => {
    if (!names.includes(name)) names.push(name);
  };
  let previous: number | undefined;
  for (const match of group.matchAll(/([-–,;]?)\s*S?(\d+)/g)) {
    const number = Number(match[2]);
    const separator = match[1];
    if (previous !== undefined && (separator === "-" || separator === "–") && number > previous && number - previous <= MAX_RANGE) {
      for (let n = previous + 1; n < number; n += 1) add(`S${n}`);
    }
    add(`S${match[2]}`);
    previous = number;
  }
  return names;
}

/** The text without its citation marks, each taken with the white space before it. */
export function withoutCitationMarks(text: string): string {
  return text.replace(new RegExp(String.raw`\s*${CITATION_GROUP}`, "g"), "");
}

export interface TextPiece {
  text: string;
  /** The sources the piece names when it is a citation mark. */
  marks?: string[];
}

/** A text cut into plain pieces and citation marks. */
export function splitCitations(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let last = 0;
  for (const match of text.matchAll(citationGroups())) {
    if (match.index > last) pieces.push({ text: text.slice(last, match.index) });
    pieces.push({ text: match[0], marks: citationMarkNames(match[0]) });
    last = match.index + match[0].length;
  }
  if (last < text.length) pieces.push({ text: text.slice(last) });
  return pieces;
}

/** The sources the marks of a text name, in order of first appearance, each once. */
export function citedNames(text: string): string[] {
  const names = new Set<string>();
  for (const match of text.matchAll(citationGroups())) for (const name of citationMarkNames(match[0])) names.add(name);
  return [...names];
}

/** The number a source's name carries ("S12": 12), for names of one to three digits. */
export function citationNumber(name: string): number | undefined {
  const match = /^S(\d{1,3})$/.exec(name);
  return match ? Number(match[1]) : undefined;
}

/**
 * The text with each mark keeping only the sources `known` accepts: a mark naming none of them is left out with the
 * blanks before it ("gestiegen [S9]." becomes "gestiegen."), one naming all of them stays as written, and a range or
 * list naming some becomes one mark per known source ("[S1-3]" without S3: "[S1][S2]").
 */
export function keepKnownCitations(text: string, known: (name: string) => boolean): string {
  return text.replace(new RegExp(String.raw`([ \t]*)(${CITATION_GROUP})`, "g"), (whole, blanks: string, mark: string) => {
    const names = citationMarkNames(mark);
    const kept = names.filter(known);
    if (kept.length === names.length) return whole;
    if (kept.length === 0) return "";
    return blanks + kept.map((name) => `[${name}]`).join("");
  });
}
