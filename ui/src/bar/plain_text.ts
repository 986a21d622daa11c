// The plain text of an answer as the bar shows it (the live text, the ticker and the reply box), and the
// live text's pieces: the newly streamed tail glows for a moment, the oldest text goes once there is too much.

import { citationGroups } from "../documents/citation_marks";

export const LIVE_TEXT_LIMIT = 1_400;
export const TICKER_LENGTH = 90;

const SOURCE_REFERENCE = citationGroups(true);
const TABLE_SEPARATOR = /^[ \t]*\|?[ \t]*:?-{2,}:?[ \t]*(?:\|[ \t]*:?-{2,}:?[ \t]*)*\|?[ \t]*$\n?/gm;
const HORIZONTAL_RULE = /^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/gm;

export function toPlainText(markdown: string): string {
  let text = markdown.replace(/<!--[\s\S]*?(?:-->|$)/g, "");
  text = text.replace(/(```|~~~)[\s\S]*?(?:\1|$)/g, "");
  text = text.replace(SOURCE_REFERENCE, "");
  text = text.replace(/^[ \t]*#{1,6}[ \t]+/gm, "\n");
  text = text.replace(/^([ \t]*)[-*+][ \t]+\[ \][ \t]+/gm, "$1☐ ");
  text = text.replace(/^([ \t]*)[-*+][ \t]+\[[xX]\][ \t]+/gm, "$1☑ ");
  // A rule written with list characters ("* * *") is a rule, not a list item.
  text = text.replace(HORIZONTAL_RULE, "");
  text = text.replace(/^([ \t]*)[-*+][ \t]+/gm, "$1• ");
  text = text.replace(/^[ \t]*>+[ \t]?/gm, "");
  text = text.replace(TABLE_SEPARATOR, "");
  text = text.replace(/^[ \t]*\|(.*?)\|?[ \t]*$/gm, (_line, cells: string) => cells.trim().replace(/[ \t]*\|[ \t]*/g, " · "));
  text = text.replace(/[*_`]/g, "");
  text = text.replace(/\n{3,}/g, "\n\n");
  return text.replace(/^\s+/, "");
}

// The last 90 characters of the streamed plain text, whitespace collapsed.
export function tickerText(stream: string): string {
  return toPlainText(stream).replace(/\s+/g, " ").trim().slice(-TICKER_LENGTH);
}

export interface LivePiece {
  id: number;
  text: string;
}

export interface LiveText {
  plain: string;
  pieces: LivePiece[];
  nextId: number;
}

export const EMPTY_LIVE_TEXT: LiveText = { plain: "", pieces: [], nextId: 0 };

// The live text after the stream's plain text became `plain`.
export function advanceLiveText(live: LiveText, plain: string): LiveText {
  if (plain === "") return EMPTY_LIVE_TEXT;
  if (plain === live.plain) return live;
  if (live.plain !== "" && plain.startsWith(live.plain)) {
    const pieces = [...live.pieces, { id: live.nextId, text: plain.slice(live.plain.length) }];
    let total = pieces.reduce((sum, piece) => sum + piece.text.length, 0);
    // The oldest piece goes while what is left without it is still over the limit.
    while (pieces.length > 1 && total - pieces[0]!.text.length > LIVE_TEXT_LIMIT) total -= pieces.shift()!.text.length;
    return { plain, pieces, nextId: live.nextId + 1 };
  }
  return { plain, pieces: [{ id: live.nextId, text: plain.slice(-LIVE_TEXT_LIMIT) }], nextId: live.nextId + 1 };
}
