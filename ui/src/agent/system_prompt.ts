// The assistant's system prompt: role, ways of answering, tools, style, sources and safety, and the person block.
import { currentLanguage, type Language } from "../shell/language";
import { PERSON_TEXTS, PROMPT_LINES, REMEMBER_RULE } from "./system_prompt_texts";
import { localeOf, withoutTags, cleanLine, cut } from "./text";
import type { Persona } from "./types";

/** Tool rounds offered to the model: the turns of the agent loop minus the last, which closes the tools. */
const TOOL_ROUNDS = 9;
const ABOUT_ME_LIMIT = 1_500;
const MEMORY_LINES = 60;
/** The largest system message the native side accepts, in UTF-8 bytes. */
export const SYSTEM_PROMPT_MAX_BYTES = 32_768;

const FORMAT_LABELS: Readonly<Record<string, string>> = { pdf: "PDF", docx: "Word", md: "Markdown", xlsx: "Excel", csv: "CSV" };

/** The display label of a target format; Word when there is none. */
export function formatLabel(format: string | undefined): string {
  return (format !== undefined && Object.hasOwn(FORMAT_LABELS, format) ? FORMAT_LABELS[format] : undefined) ?? "Word";
}

export interface SystemPromptOptions {
  format?: string;
  /** The number of tool sources. */
  sources: number;
  persona?: Partial<Persona>;
}

function longDate(now: Date, language: Language): string {
  return new Intl.DateTimeFormat(localeOf(language), {
    weekday: "long",
    day: "numeric",
    month: "long",
    year: "numeric",
  }).format(now);
}

function personBlock(persona: Partial<Persona> | undefined, language: Language, kept: number): string {
  const aboutMe = withoutTags(cut(typeof persona?.aboutMe === "string" ? persona.aboutMe.trim() : "", ABOUT_ME_LIMIT));
  const memories = Array.isArray(persona?.memories) && kept > 0 ? persona.memories.slice(-Math.min(kept, MEMORY_LINES)) : [];
  if (aboutMe === "" && memories.length === 0) return "";
  const lines = [PERSON_TEXTS.heading[language], PERSON_TEXTS.intro[language], "<person>"];
  if (aboutMe !== "") lines.push(`${PERSON_TEXTS.aboutMe[language]}${aboutMe}`);
  for (const memory of memories) {
    const id = withoutTags(cleanLine(String(memory?.id ?? "").slice(0, 8)));
    lines.push(`- [${id}] ${withoutTags(cleanLine(String(memory?.text ?? "")))}`);
  }
  lines.push("</person>");
  return `\n\n${lines.join("\n")}`;
}

const encoder = new TextEncoder();

/**
 * The prompt with as many of the newest memories as keep it within the native limit for a system message:
 * long memories in a script of three bytes a character would otherwise make every request fail.
 */
export function buildSystemPrompt(now: Date, options: SystemPromptOptions, language: Language = currentLanguage()): string {
  const fits = (prompt: string): boolean => encoder.encode(prompt).length <= SYSTEM_PROMPT_MAX_BYTES;
  const all = Array.isArray(options.persona?.memories) ? Math.min(options.persona.memories.length, MEMORY_LINES) : 0;
  const full = promptWith(now, options, language, all);
  if (fits(full) || all === 0) return full;
  // The longest run of newest memories that fits: fewer memories never make the prompt longer.
  let low = 0;
  let high = all - 1;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(promptWith(now, options, language, middle))) low = middle;
    else high = middle - 1;
  }
  return promptWith(now, options, language, low);
}

function promptWith(now: Date, options: SystemPromptOptions, language: Language, kept: number): string {
  const side = language === "de" ? 0 : 1;
  const count = Math.max(0, Math.floor(options.sources));
  const values: Record<string, string> = {
    "{date}": longDate(now, language),
    "{default format}": formatLabel(options.format),
    "{sources note}": count === 0 ? "" : language === "de" ? ` (gerade ${count})` : ` (currently ${count})`,
    "{turns − 1}": String(TOOL_ROUNDS),
    "{remember rule}": options.persona?.learn === false ? "" : `\n${REMEMBER_RULE[language]}`,
    "{person block}": personBlock(options.persona, language, kept),
  };
  const placeholder = /\{(?:date|default format|sources note|turns − 1|remember rule|person block)\}/g;
  const lines: string[] = [];
  PROMPT_LINES.forEach((pair, index) => {
    const line = pair[side].replace(placeholder, (name) => values[name] ?? name);
    if (index > 0 && line.startsWith("#")) lines.push("");
    lines.push(line);
  });
  return lines.join("\n");
}
