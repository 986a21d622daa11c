// Guessing whether a text is German or English from its most frequent short words.
import { interfaceLanguage, type Language } from "./language";
import type { TavikDocument } from "./model";

const GERMAN = new Set(
  "der die das und ist nicht mit von den dem des ein eine einer eines im zu auf für sich auch wird werden sind bei oder wie nach aus über durch wenn dass kann zum zur nur noch sie wir".split(" "),
);
const ENGLISH = new Set(
  "the and is are of to with for that this it be by on from or as not can which when what how at its they their there been were has have will into".split(" "),
);
const MAX_WORDS = 4_000;

export function textLocale(text: string): Language | undefined {
  let german = 0;
  let english = 0;
  let words = 0;
  for (const match of text.toLowerCase().matchAll(/\p{L}+/gu)) {
    if (words >= MAX_WORDS) break;
    words += 1;
    if (GERMAN.has(match[0])) german += 1;
    if (ENGLISH.has(match[0])) english += 1;
  }
  if (german + english < 4) return undefined;
  if (german >= 2 * english) return "de";
  if (english >= 2 * german) return "en";
  return undefined;
}

export function documentLocale(document: TavikDocument): Language {
  const parts = [document.title];
  for (const block of document.blocks) {
    switch (block.type) {
      case "heading":
      case "paragraph":
      case "quote":
        parts.push(block.text);
        break;
      case "list":
        parts.push(block.items.join(" "));
        break;
      case "table":
        parts.push([...block.headers, ...block.rows.flat()].join(" "));
        break;
      default:
        break;
    }
  }
  return textLocale(parts.join(" ")) ?? interfaceLanguage();
}
