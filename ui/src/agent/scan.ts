// Fixed-size windows over a text with the search terms each contains. The text is lower-cased once and each
// term is looked up in one pass, so the cost stays close to a plain search for every term.
import { lowerText } from "./text";

export interface ScannedWindow {
  start: number;
  end: number;
  /** The number of distinct terms the window contains. */
  terms: number;
  /** The sum over the contained terms of their occurrences, each counted at most `maxCount` times. */
  occurrences: number;
  /** Whether the window contains the whole phrase. */
  phrase: boolean;
}

export interface ScanOptions {
  size: number;
  step: number;
  phrase?: string;
  maxCount?: number;
}

/** Window starts: every `step` characters, ending with the first window that reaches the end of the text. */
export function windowRanges(length: number, size: number, step: number): [number, number][] {
  const ranges: [number, number][] = [];
  for (let start = 0; start < length; start += step) {
    const end = Math.min(length, start + size);
    ranges.push([start, end]);
    if (end >= length) break;
  }
  return ranges;
}

function positionsOf(haystack: string, needle: string): number[] {
  const positions: number[] = [];
  if (needle === "") return positions;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) positions.push(at);
  return positions;
}

function countIn(haystack: string, needle: string, max: number): number {
  let count = 0;
  for (let at = haystack.indexOf(needle); at >= 0 && count < max; at = haystack.indexOf(needle, at + needle.length)) count += 1;
  return count;
}

export function scanWindows(text: string, terms: readonly string[], options: ScanOptions): ScannedWindow[] {
  const ranges = windowRanges(text.length, options.size, options.step);
  const maxCount = options.maxCount ?? 1;
  const phrase = options.phrase ?? "";
  const lowered = lowerText(text);
  if (lowered.length !== text.length) {
    // Lower-casing changed the length (a rare letter that becomes two): positions no longer line up, so each
    // window is lower-cased on its own.
    return ranges.map(([start, end]) => {
      const window = lowerText(text.slice(start, end));
      let found = 0;
      let occurrences = 0;
      for (const term of terms) {
        const count = countIn(window, term, maxCount);
        if (count > 0) {
          found += 1;
          occurrences += count;
        }
      }
      return { start, end, terms: found, occurrences, phrase: phrase !== "" && window.includes(phrase) };
    });
  }
  const lists = terms.map((term) => positionsOf(lowered, term));
  const pointers = terms.map(() => 0);
  const phraseList = phrase === "" ? [] : positionsOf(lowered, phrase);
  let phrasePointer = 0;
  return ranges.map(([start, end]) => {
    let found = 0;
    let occurrences = 0;
    for (let index = 0; index < terms.length; index += 1) {
      const list = lists[index]!;
      const length = terms[index]!.length;
      let pointer = pointers[index]!;
      while (pointer < list.length && list[pointer]! < start) pointer += 1;
      pointers[index] = pointer;
      let count = 0;
      let last = -Infinity;
      for (let at = pointer; at < list.length && count < maxCount; at += 1) {
        const position = list[at]!;
        if (position + length > end) break;
        if (position >= last + length) {
          count += 1;
          last = position;
        }
      }
      if (count > 0) {
        found += 1;
        occurrences += count;
      }
    }
    while (phrasePointer < phraseList.length && phraseList[phrasePointer]! < start) phrasePointer += 1;
    const phraseAt = phraseList[phrasePointer];
    return { start, end, terms: found, occurrences, phrase: phraseAt !== undefined && phraseAt + phrase.length <= end };
  });
}

/** The number of distinct terms the text contains. */
export function relevance(text: string, terms: readonly string[]): number {
  if (terms.length === 0) return 0;
  const lowered = lowerText(text);
  let found = 0;
  for (const term of terms) if (lowered.includes(term)) found += 1;
  return found;
}
