// Citation marks as answers write them: "[S3]", a range "[S1-3]" or "[S1–S3]", a list "[S1, S4]" or "[S1; S4]",
// or a mix of these. Every reader of the marks goes through this one parser: the chat shows a chip for each source
// a mark names, the agent turns the sources a mark names into citations, and the bar's plain text and the notes of
// a workbook leave the marks out.

/** One mark in square brackets: "S" and a number, then further numbers (each optionally with "S") after a dash,
 * an en dash, a comma or a semicolon. */
export const CITATION_GROUP = String.raw`\[S\d+(?:\s*[-–,;]\s*S?\d+)*\]`;

/** Ranges that span more sources than this name only their two ends. */
const MAX_RANGE = 24;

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
