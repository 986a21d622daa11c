// The agent's tools: reading and searching the materials with citation ids, table analysis, arithmetic,
// earlier results, the plan, the delivery as a file, and short facts about the person.
import { currentLanguage, type Language } from "../shell/language";
import { calculate } from "./calculate";
import { ToolError } from "./errors";
import { evidenceId } from "./evidence";
import { scanWindows } from "./scan";
import { formatLabel } from "./system_prompt";
import { AGGREGATES, FILTER_OPS, analyzeWorkbook, type TableQuery } from "./table";
import { cleanLine, cut, formatNumber, lowerText, termsOf, withoutTags } from "./text";
import { TOOL_TEXTS } from "./tool_texts";
import { TARGET_FORMATS, type AgentTool, type AgentToolContext, type Memory, type TargetFormat, type ToolArguments, type ToolSource } from "./types";

const READ_LIMIT = 6_000;
const PASSAGE = 1_200;
const PAGE_MINIMUM = 200;
const SEARCH_WINDOW = 1_000;
const SEARCH_STEP = 800;
const SEARCH_HITS = 6;
const RESULT_READ = 8_000;
const MEMORY_LIMIT = 60;

/** A text argument: trimmed and cut to `max`; anything that is not a text counts as empty. */
export function textArgument(value: unknown, max = 400): string {
  return typeof value === "string" ? cut(value.trim(), max) : "";
}

/** An integer argument: a finite number (floored, at least 0) or a text of digits only; else absent. */
export function integerArgument(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? Math.max(0, Math.floor(value)) : undefined;
  if (typeof value === "string" && /^\d+$/.test(value)) {
    const number = Number(value);
    return Number.isFinite(number) ? number : undefined;
  }
  return undefined;
}

function optionalText(value: unknown, max: number): string | undefined {
  const text = textArgument(value, max);
  return text === "" ? undefined : text;
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): T | undefined {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : undefined;
}

const SENSITIVE =
  /(?<![\p{L}\p{N}])(?:passwor[dt]\p{L}*|kennwort|pin|tan|iban|kreditkarte|credit\s*card|cvv|api[-_ ]?key|token|secret|geheim)(?![\p{L}\p{N}])/iu;

/** Whether a fact names a secret or account detail that must not be kept. */
export function isSensitiveFact(fact: string): boolean {
  return SENSITIVE.test(fact);
}

/** The text of a memory exactly as later prompts carry it. */
export function memoryText(fact: string): string {
  return cut(withoutTags(cleanLine(fact)), 300).trim();
}

export function buildAgentTools(context: AgentToolContext): AgentTool[] {
  const language: Language = context.language ?? currentLanguage();
  const de = language === "de";
  const t = TOOL_TEXTS[language];
  const now = (): Date => context.now?.() ?? new Date();
  const fmt = (value: number): string => formatNumber(value, language);

  function resolveSource(value: unknown): { key: string; source: ToolSource } {
    const argument = cut(textArgument(value), 20).toUpperCase();
    const match = /^Q(\d{1,3})$/.exec(argument);
    const position = match ? Number(match[1]) : 0;
    const source = position >= 1 ? context.sources[position - 1] : undefined;
    if (!source) {
      throw new ToolError(
        de
          ? `Unbekannte Quelle „${argument}“. Nutze eine Kennung aus list_sources (z. B. Q1).`
          : `Unknown source "${argument}". Use an id from list_sources (e.g. Q1).`,
      );
    }
    return { key: `Q${position}`, source };
  }

  function sourceName(value: unknown): string | undefined {
    try {
      return resolveSource(value).source.name;
    } catch {
      return undefined;
    }
  }

  function passageLines(source: ToolSource, text: string, page: number | undefined): string[] {
    const lines: string[] = [];
    for (let start = 0; start < text.length; start += PASSAGE) {
      const piece = text.slice(start, start + PASSAGE).trim();
      if (piece === "") continue;
      const id = evidenceId(context.evidence, source, page, piece);
      lines.push(page === undefined ? `[${id}] ${piece}` : `[${id}] ${de ? `(S. ${page})` : `(p. ${page})`} ${piece}`);
    }
    return lines;
  }

  function readText(key: string, source: ToolSource, offset: number | undefined): string {
    const length = source.text.length;
    const start = Math.min(length, offset ?? 0);
    const end = Math.min(length, start + READ_LIMIT);
    const window = source.text.slice(start, end);
    if (window.trim() === "") return de ? `${key} enthält ab Position ${start} keinen Text mehr.` : `${key} has no more text from position ${start}.`;
    const header = de
      ? `${key} · ${source.name} · Zeichen ${fmt(start)}–${fmt(end)} von ${fmt(length)}`
      : `${key} · ${source.name} · characters ${fmt(start)}–${fmt(end)} of ${fmt(length)}`;
    const tail = end < length ? t.continueSource(key, `offset=${end}`) : t.end;
    return `${header}\n${passageLines(source, window, undefined).join("\n")}\n\n${tail}`;
  }

  function readPages(key: string, source: ToolSource, pages: NonNullable<ToolSource["pages"]>, page: number | undefined, offset: number | undefined): string {
    const startPage = Math.max(1, page ?? 1);
    const first = pages.findIndex((entry) => entry.number >= startPage);
    if (first < 0) throw new ToolError(de ? `${key} hat nur ${pages.length} Seiten.` : `${key} only has ${pages.length} pages.`);
    const lines: string[] = [];
    let count = 0;
    let lastShown = pages[first]!.number;
    let continuation: string | undefined;
    for (let index = first; index < pages.length; index += 1) {
      const entry = pages[index]!;
      const from = index === first ? Math.min(offset ?? 0, entry.text.length) : 0;
      const rest = entry.text.length - from;
      if (count > 0 && count + rest > READ_LIMIT) {
        continuation = `page=${entry.number}`;
        break;
      }
      const shown = Math.min(READ_LIMIT, rest);
      const part = entry.text.slice(from, from + shown);
      const inside = from > 0 ? (de ? ` · ab Zeichen ${fmt(from)}` : ` · from character ${fmt(from)}`) : "";
      lines.push(`--- ${de ? "Seite" : "Page"} ${entry.number}${inside} ---`);
      if (part.trim() === "") lines.push(de ? "(keine Textschicht auf dieser Seite)" : "(no text layer on this page)");
      else lines.push(...passageLines(source, part, entry.number));
      lastShown = entry.number;
      count += Math.max(shown, PAGE_MINIMUM);
      if (shown < rest) {
        continuation = `page=${entry.number}, offset=${from + shown}`;
        break;
      }
    }
    const firstNumber = pages[first]!.number;
    const lastNumber = pages[pages.length - 1]!.number;
    const header = de
      ? `${key} · ${source.name} · Seiten ${fmt(firstNumber)}–${fmt(lastShown)} von ${fmt(lastNumber)}`
      : `${key} · ${source.name} · pages ${fmt(firstNumber)}–${fmt(lastShown)} of ${fmt(lastNumber)}`;
    const tail = continuation === undefined ? t.end : t.continueSource(key, continuation);
    return `${header}\n${lines.join("\n")}\n\n${tail}`;
  }

  const listSources: AgentTool = {
    name: "list_sources",
    description: t.descriptions.list_sources,
    parameters: { type: "object", properties: {} },
    label: () => t.labels.list_sources,
    run: () => {
      if (context.sources.length === 0) return t.noSources;
      return context.sources
        .map((source, index) => {
          let line = `Q${index + 1} · ${source.name} · ${source.kind}`;
          if (source.pages !== undefined && source.pages.length > 0) line += de ? ` · ${fmt(source.pages.length)} Seiten` : ` · ${fmt(source.pages.length)} pages`;
          if (source.table !== undefined) {
            const sheets = fmt(source.table.sheets.length);
            line += de ? ` · ${sheets} Tabellenblätter (analyze_table)` : ` · ${sheets} sheets (analyze_table)`;
          }
          return `${line}${de ? ` · ${fmt(source.text.length)} Zeichen` : ` · ${fmt(source.text.length)} characters`}`;
        })
        .join("\n");
    },
  };

  const readSource: AgentTool = {
    name: "read_source",
    description: t.descriptions.read_source,
    parameters: {
      type: "object",
      properties: {
        source: { type: "string", description: t.parameters.sourceId },
        page: { type: "integer", minimum: 1, description: t.parameters.page },
        offset: { type: "integer", minimum: 0, description: t.parameters.offset },
      },
      required: ["source"],
    },
    label: (args) => {
      const name = sourceName(args.source);
      if (name === undefined) return de ? "Liest eine Unterlage" : "Reads a material";
      const page = integerArgument(args.page);
      return `${de ? "Liest" : "Reads"} ${name}${page === undefined ? "" : de ? ` · Seite ${page}` : ` · page ${page}`}`;
    },
    run: (args) => {
      const { key, source } = resolveSource(args.source);
      const offset = integerArgument(args.offset);
      if (source.pages !== undefined && source.pages.length > 0) return readPages(key, source, source.pages, integerArgument(args.page), offset);
      return readText(key, source, offset);
    },
  };

  const searchSources: AgentTool = {
    name: "search_sources",
    description: t.descriptions.search_sources,
    parameters: {
      type: "object",
      properties: {
        query: { type: "string", description: t.parameters.query },
        source: { type: "string", description: t.parameters.searchSource },
      },
      required: ["query"],
    },
    label: (args) => {
      const query = cut(textArgument(args.query), 60);
      return de ? `Sucht „${query}“` : `Searches "${query}"`;
    },
    run: (args) => {
      const query = cut(textArgument(args.query), 300);
      const terms = termsOf(query, { limit: 20 });
      if (terms.length === 0) throw new ToolError(de ? "Bitte mindestens einen Suchbegriff mit drei Zeichen angeben." : "Please give at least one search term with three characters.");
      const scope = textArgument(args.source) === "" ? context.sources : [resolveSource(args.source).source];
      const phrase = lowerText(query);
      const hits: { source: ToolSource; page?: number; quote: string; score: number }[] = [];
      for (const source of scope) {
        const units = source.pages !== undefined && source.pages.length > 0 ? source.pages.map((page) => ({ page: page.number as number | undefined, text: page.text })) : [{ page: undefined, text: source.text }];
        for (const unit of units) {
          for (const window of scanWindows(unit.text, terms, { size: SEARCH_WINDOW, step: SEARCH_STEP, phrase, maxCount: 5 })) {
            if (window.terms === 0) continue;
            const score = 10 * window.terms + window.occurrences + (window.phrase ? 25 : 0);
            hits.push({ source, ...(unit.page !== undefined ? { page: unit.page } : {}), quote: unit.text.slice(window.start, window.end).trim(), score });
          }
        }
      }
      if (hits.length === 0) {
        return de
          ? `Keine Treffer für „${query}“. Versuche andere Begriffe oder lies die Unterlage mit read_source.`
          : `No matches for "${query}". Try other terms or read the material with read_source.`;
      }
      const best = hits
        .map((hit, order) => ({ hit, order }))
        .sort((a, b) => b.hit.score - a.hit.score || a.order - b.order)
        .slice(0, SEARCH_HITS);
      return best
        .map(({ hit }) => {
          const id = evidenceId(context.evidence, hit.source, hit.page, hit.quote);
          const where = hit.page === undefined ? "" : de ? ` · S. ${hit.page}` : ` · p. ${hit.page}`;
          return `[${id}] ${hit.source.name}${where}\n${hit.quote}`;
        })
        .join("\n\n");
    },
  };

  const analyzeTable: AgentTool = {
    name: "analyze_table",
    description: t.descriptions.analyze_table,
    parameters: {
      type: "object",
      properties: {
        source: { type: "string", description: t.parameters.sourceId },
        operation: { type: "string", enum: ["describe", "aggregate", "rows"] },
        sheet: { type: "string", description: t.parameters.sheet },
        column: { type: "string", description: t.parameters.column },
        aggregate: { type: "string", enum: [...AGGREGATES] },
        group_by: { type: "string", description: t.parameters.groupBy },
        filter_column: { type: "string" },
        filter_value: { type: "string" },
        filter_op: { type: "string", enum: [...FILTER_OPS] },
        sort: { type: "string", enum: ["asc", "desc"] },
        limit: { type: "integer", minimum: 1, maximum: 30 },
      },
      required: ["source", "operation"],
    },
    label: (args) => {
      const name = sourceName(args.source);
      if (name === undefined) return de ? "Wertet eine Tabelle aus" : "Analyzes a table";
      return de ? `Wertet ${name} aus` : `Analyzes ${name}`;
    },
    run: (args) => {
      const { source } = resolveSource(args.source);
      if (source.table === undefined) throw new ToolError(de ? `${source.name} ist keine Tabelle. Nutze read_source.` : `${source.name} is not a table. Use read_source.`);
      const filterValue = typeof args.filter_value === "number" && Number.isFinite(args.filter_value) ? String(args.filter_value) : args.filter_value;
      const query: TableQuery = { operation: oneOf(args.operation, ["aggregate", "rows"] as const) ?? "describe" };
      const sheet = optionalText(args.sheet, 120);
      if (sheet !== undefined) query.sheet = sheet;
      const column = optionalText(args.column, 120);
      if (column !== undefined) query.column = column;
      const aggregate = oneOf(args.aggregate, AGGREGATES);
      if (aggregate !== undefined) query.aggregate = aggregate;
      const groupBy = optionalText(args.group_by, 120);
      if (groupBy !== undefined) query.groupBy = groupBy;
      const filterColumn = optionalText(args.filter_column, 120);
      if (filterColumn !== undefined) query.filterColumn = filterColumn;
      const value = optionalText(filterValue, 200);
      if (value !== undefined) query.filterValue = value;
      const filterOp = oneOf(args.filter_op, FILTER_OPS);
      if (filterOp !== undefined) query.filterOp = filterOp;
      const sort = oneOf(args.sort, ["asc", "desc"] as const);
      if (sort !== undefined) query.sort = sort;
      const limit = integerArgument(args.limit);
      if (limit !== undefined) query.limit = limit;
      return analyzeWorkbook(source.table, query, language);
    },
  };

  const calculateTool: AgentTool = {
    name: "calculate",
    description: t.descriptions.calculate,
    parameters: { type: "object", properties: { expression: { type: "string", description: t.parameters.expression } }, required: ["expression"] },
    label: (args) => `${de ? "Rechnet" : "Calculates"} ${cut(textArgument(args.expression, 500), 50)}`,
    run: (args) => calculate(textArgument(args.expression, 500), language),
  };

  const results = context.results.slice(0, 20);

  const listResults: AgentTool = {
    name: "list_results",
    description: t.descriptions.list_results,
    parameters: { type: "object", properties: {} },
    label: () => t.labels.list_results,
    run: () => {
      if (results.length === 0) return de ? "Es gibt noch keine früheren Ergebnisse." : "There are no earlier results yet.";
      const today = now().getTime();
      return results
        .map((result, index) => {
          const updated = Date.parse(result.updatedAt);
          const days = Number.isFinite(updated) ? Math.floor((today - updated) / 86_400_000) : 0;
          const age = days <= 0 ? (de ? "heute" : "today") : days === 1 ? (de ? "gestern" : "yesterday") : de ? `vor ${days} Tagen` : `${days} days ago`;
          return `R${index + 1} · ${result.title} · ${age}`;
        })
        .join("\n");
    },
  };

  function resolveResult(value: unknown): { digits: string; index: number } | undefined {
    const match = /^[Rr](\d{1,2})$/.exec(cut(textArgument(value), 5));
    if (!match) return undefined;
    const index = Number(match[1]) - 1;
    return index >= 0 && index < results.length ? { digits: match[1]!, index } : undefined;
  }

  const readResult: AgentTool = {
    name: "read_result",
    description: t.descriptions.read_result,
    parameters: {
      type: "object",
      properties: {
        result: { type: "string", description: t.parameters.result },
        offset: { type: "integer", minimum: 0 },
      },
      required: ["result"],
    },
    label: (args) => {
      const found = resolveResult(args.result);
      if (!found) return de ? "Liest ein früheres Ergebnis" : "Reads an earlier result";
      const title = cut(results[found.index]!.title, 40);
      return de ? `Liest „${title}“` : `Reads "${title}"`;
    },
    run: (args) => {
      const found = resolveResult(args.result);
      if (!found) throw new ToolError(de ? "Unbekanntes Ergebnis. Nutze eine Kennung aus list_results." : "Unknown result. Use an id from list_results.");
      const result = results[found.index]!;
      const markdown = result.markdown();
      const from = Math.min(markdown.length, integerArgument(args.offset) ?? 0);
      const to = Math.min(markdown.length, from + RESULT_READ);
      let text = de
        ? `${result.title} · Zeichen ${fmt(from)}–${fmt(to)} von ${fmt(markdown.length)}\n\n${markdown.slice(from, to)}`
        : `${result.title} · characters ${fmt(from)}–${fmt(to)} of ${fmt(markdown.length)}\n\n${markdown.slice(from, to)}`;
      if (to < markdown.length) {
        text += de
          ? `\n\nWeiter mit read_result(result="R${found.digits}", offset=${to}).`
          : `\n\nContinue with read_result(result="R${found.digits}", offset=${to}).`;
      }
      return text;
    },
  };

  const setPlan: AgentTool = {
    name: "set_plan",
    description: t.descriptions.set_plan,
    parameters: {
      type: "object",
      properties: { steps: { type: "array", items: { type: "string" }, minItems: 1, maxItems: 6 } },
      required: ["steps"],
    },
    label: () => t.labels.set_plan,
    run: (args) => {
      const steps = (Array.isArray(args.steps) ? args.steps : [])
        .map((step) => textArgument(step, 80))
        .filter((step) => step !== "")
        .slice(0, 6);
      if (steps.length === 0) throw new ToolError(de ? "Bitte mindestens einen Schritt angeben." : "Please give at least one step.");
      context.onPlan?.(steps);
      return `${de ? "Plan gespeichert: " : "Plan saved: "}${steps.map((step, index) => `${index + 1}. ${step}`).join(" · ")}`;
    },
  };

  function requestedFormat(args: ToolArguments): TargetFormat | undefined {
    const argument = textArgument(args.format);
    return oneOf(argument === "" ? context.delivery.format : argument, TARGET_FORMATS);
  }

  const createDocument: AgentTool = {
    name: "create_document",
    description: t.descriptions.create_document,
    parameters: {
      type: "object",
      properties: { format: { type: "string", enum: [...TARGET_FORMATS] }, title: { type: "string" } },
    },
    label: (args) => {
      const format = requestedFormat(args);
      if (format === undefined) return de ? "Legt ein Dokument an" : "Creates a document";
      return de ? `Legt ${formatLabel(format)}-Dokument an` : `Creates a ${formatLabel(format)} document`;
    },
    run: (args) => {
      const format = requestedFormat(args);
      if (format === undefined) throw new ToolError(de ? "Unbekanntes Format. Erlaubt: pdf, docx, xlsx, csv, md." : "Unknown format. Allowed: pdf, docx, xlsx, csv, md.");
      const title = textArgument(args.title, 120);
      context.delivery.format = format;
      context.delivery.document = true;
      if (title !== "") context.delivery.title = title;
      const delivered: { format: TargetFormat; title?: string } = { format };
      if (context.delivery.title !== undefined) delivered.title = context.delivery.title;
      context.onDelivery?.(delivered);
      const label = formatLabel(format);
      const table = format === "xlsx" || format === "csv";
      if (de) {
        return (
          `Dokument angelegt: ${label}${title === "" ? "" : ` · Titel „${title}“`}. Schreibe jetzt das vollständige Dokument als Antwort, beginnend mit einer #-Überschrift.` +
          (table ? " Liefere die Daten als Markdown-Tabellen mit ##-Überschrift je Blatt." : "")
        );
      }
      return (
        `Document created: ${label}${title === "" ? "" : ` · title "${title}"`}. Now write the complete document as your answer, starting with a # heading.` +
        (table ? " Deliver the data as Markdown tables with a ## heading per sheet." : "")
      );
    },
  };

  const remember: AgentTool = {
    name: "remember",
    description: t.descriptions.remember,
    parameters: { type: "object", properties: { fact: { type: "string", description: t.parameters.fact } }, required: ["fact"] },
    label: () => t.labels.remember,
    run: (args) => {
      const fact = memoryText(typeof args.fact === "string" ? args.fact : "");
      if (fact.length < 3) throw new ToolError(de ? "Bitte eine kurze Tatsache angeben." : "Please give a short fact.");
      if (isSensitiveFact(fact)) {
        throw new ToolError(
          de
            ? "Sensible Angaben wie Passwörter, PINs oder Kontodaten merkt sich Tavik nicht."
            : "Tavik does not remember sensitive details such as passwords, PINs or account numbers.",
        );
      }
      const lower = lowerText(fact);
      if (context.memories.some((memory) => lowerText(memory.text) === lower)) return de ? "Das weiß Tavik schon." : "Tavik already knows that.";
      const memory: Memory = { id: crypto.randomUUID(), text: fact, createdAt: now().toISOString() };
      context.memories.push(memory);
      if (context.memories.length > MEMORY_LIMIT) context.memories.splice(0, context.memories.length - MEMORY_LIMIT);
      context.onMemory?.("saved", memory);
      return `${de ? "Gemerkt: " : "Remembered: "}${fact}`;
    },
  };

  const forgetMemory: AgentTool = {
    name: "forget_memory",
    description: t.descriptions.forget_memory,
    parameters: { type: "object", properties: { memory: { type: "string", description: t.parameters.memory } }, required: ["memory"] },
    label: () => t.labels.forget_memory,
    run: (args) => {
      let wanted = lowerText(cut(textArgument(args.memory), 300));
      if (wanted.startsWith("[")) wanted = wanted.slice(1);
      if (wanted.endsWith("]")) wanted = wanted.slice(0, -1);
      if (wanted.length < 3) throw new ToolError(de ? "Bitte die Kennung oder einen Textausschnitt angeben." : "Please give the id or a text excerpt.");
      let index = context.memories.findIndex((memory) => lowerText(memory.id).startsWith(wanted));
      if (index < 0) index = context.memories.findIndex((memory) => lowerText(memory.text).includes(wanted));
      if (index < 0) return de ? "Dazu ist nichts gemerkt." : "Nothing is remembered about that.";
      const [memory] = context.memories.splice(index, 1);
      context.onMemory?.("forgotten", memory!);
      return `${de ? "Vergessen: " : "Forgotten: "}${memory!.text}`;
    },
  };

  const tools = [listSources, readSource, searchSources, analyzeTable, calculateTool, listResults, readResult, setPlan, createDocument];
  if (context.learn !== false) tools.push(remember, forgetMemory);
  return tools;
}
