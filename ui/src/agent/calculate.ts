// Exact arithmetic for the agent: a small recursive-descent parser over numbers, + - * / % ^, parentheses,
// the constants pi and e, and a fixed list of functions. Nothing is ever evaluated as code.
import { currentLanguage, type Language } from "../shell/language";
import { ToolError } from "./errors";
import { formatNumber } from "./text";

const EXPRESSION_LIMIT = 500;

export class CalculationError extends ToolError {
  constructor(message: string) {
    super(message);
    this.name = "CalculationError";
  }
}

type Fn = { min: number; max: number; apply: (args: number[]) => number };

const mean = (values: number[]): number => values.reduce((sum, value) => sum + value, 0) / values.length;

const FUNCTIONS: Readonly<Record<string, Fn>> = {
  sqrt: { min: 1, max: 1, apply: ([x]) => Math.sqrt(x!) },
  cbrt: { min: 1, max: 1, apply: ([x]) => Math.cbrt(x!) },
  abs: { min: 1, max: 1, apply: ([x]) => Math.abs(x!) },
  floor: { min: 1, max: 1, apply: ([x]) => Math.floor(x!) },
  ceil: { min: 1, max: 1, apply: ([x]) => Math.ceil(x!) },
  exp: { min: 1, max: 1, apply: ([x]) => Math.exp(x!) },
  ln: { min: 1, max: 1, apply: ([x]) => Math.log(x!) },
  log: { min: 1, max: 1, apply: ([x]) => Math.log10(x!) },
  log10: { min: 1, max: 1, apply: ([x]) => Math.log10(x!) },
  log2: { min: 1, max: 1, apply: ([x]) => Math.log2(x!) },
  sin: { min: 1, max: 1, apply: ([x]) => Math.sin(x!) },
  cos: { min: 1, max: 1, apply: ([x]) => Math.cos(x!) },
  tan: { min: 1, max: 1, apply: ([x]) => Math.tan(x!) },
  asin: { min: 1, max: 1, apply: ([x]) => Math.asin(x!) },
  acos: { min: 1, max: 1, apply: ([x]) => Math.acos(x!) },
  atan: { min: 1, max: 1, apply: ([x]) => Math.atan(x!) },
  pow: { min: 2, max: 2, apply: ([x, y]) => Math.pow(x!, y!) },
  min: { min: 1, max: Infinity, apply: (values) => Math.min(...values) },
  max: { min: 1, max: Infinity, apply: (values) => Math.max(...values) },
  sum: { min: 1, max: Infinity, apply: (values) => values.reduce((total, value) => total + value, 0) },
  avg: { min: 1, max: Infinity, apply: mean },
  mean: { min: 1, max: Infinity, apply: mean },
  round: {
    min: 1,
    max: 2,
    apply: ([x, digits]) => {
      const places = Math.min(12, Math.max(0, Math.round(digits ?? 0)));
      const scale = 10 ** places;
      return Math.round(x! * scale) / scale;
    },
  },
};

function messages(language: Language) {
  return language === "de"
    ? {
        expected: (c: string, p: number) => `„${c}“ erwartet an Stelle ${p}.`,
        unexpected: (c: string, p: number) => `Unerwartetes Zeichen „${c}“ an Stelle ${p}.`,
        end: "Ende",
        unknown: (name: string) => `Unbekannte Funktion „${name}“.`,
        notFinite: "Das Ergebnis ist nicht endlich (z. B. Division durch 0).",
        empty: "Der Ausdruck ist leer oder zu lang.",
      }
    : {
        expected: (c: string, p: number) => `"${c}" expected at position ${p}.`,
        unexpected: (c: string, p: number) => `Unexpected character "${c}" at position ${p}.`,
        end: "end",
        unknown: (name: string) => `Unknown function "${name}".`,
        notFinite: "The result is not finite (e.g. division by zero).",
        empty: "The expression is empty or too long.",
      };
}

const isDigit = (c: string | undefined): boolean => c !== undefined && c >= "0" && c <= "9";
const isLetter = (c: string | undefined): boolean => c !== undefined && /[A-Za-z]/.test(c);

/**
 * The expression in the parser's form: typographic operators replaced, grouped numbers made plain, decimal commas
 * made points where they cannot be argument separators, and white space removed.
 */
export function normalizeExpression(expression: string): string {
  let text = expression.slice(0, EXPRESSION_LIMIT).replace(/×/g, "*").replace(/÷/g, "/").replace(/\u2212/g, "-");
  text = text.replace(/(?<![\d.,])\d{1,3}(?:\.\d{3})+,\d+/g, (number) => number.replace(/\./g, "").replace(",", "."));
  text = text.replace(/(?<![\d.,])\d{1,3}(?:,\d{3})+\.\d+/g, (number) => number.replace(/,/g, ""));
  const semicolon = text.includes(";");
  const calls: boolean[] = [];
  let out = "";
  let previous = "";
  for (let index = 0; index < text.length; index += 1) {
    const c = text[index]!;
    if (c === "(") calls.push(isLetter(previous) || isDigit(previous));
    else if (c === ")") calls.pop();
    if (c === "," && isDigit(text[index - 1]) && isDigit(text[index + 1])) {
      const inCall = calls.length > 0 && calls[calls.length - 1] === true;
      out += semicolon || !inCall ? "." : ",";
    } else {
      out += c;
    }
    if (!/\s/.test(c)) previous = c;
  }
  return out.replace(/\s+/g, "");
}

class Parser {
  private at = 0;

  constructor(
    private readonly text: string,
    private readonly texts: ReturnType<typeof messages>,
  ) {}

  parse(): number {
    const value = this.sum();
    if (this.at < this.text.length) this.unexpected();
    return value;
  }

  private peek(): string | undefined {
    return this.text[this.at];
  }

  private unexpected(): never {
    const c = this.text.codePointAt(this.at);
    throw new CalculationError(this.texts.unexpected(c === undefined ? this.texts.end : String.fromCodePoint(c), this.at + 1));
  }

  private expect(c: string): void {
    if (this.peek() !== c) throw new CalculationError(this.texts.expected(c, this.at + 1));
    this.at += 1;
  }

  private sum(): number {
    let value = this.term();
    for (let c = this.peek(); c === "+" || c === "-"; c = this.peek()) {
      this.at += 1;
      const right = this.term();
      value = c === "+" ? value + right : value - right;
    }
    return value;
  }

  private term(): number {
    let value = this.factor();
    for (let c = this.peek(); c === "*" || c === "/" || c === "%"; c = this.peek()) {
      this.at += 1;
      const right = this.factor();
      value = c === "*" ? value * right : c === "/" ? value / right : value % right;
    }
    return value;
  }

  private factor(): number {
    const c = this.peek();
    if (c === "-" || c === "+") {
      this.at += 1;
      const value = this.factor();
      return c === "-" ? -value : value;
    }
    return this.power();
  }

  private power(): number {
    const base = this.primary();
    if (this.peek() !== "^") return base;
    this.at += 1;
    return Math.pow(base, this.factor());
  }

  private primary(): number {
    const c = this.peek();
    if (c === "(") {
      this.at += 1;
      const value = this.sum();
      this.expect(")");
      return value;
    }
    if (isDigit(c) || (c === "." && isDigit(this.text[this.at + 1]))) return this.number();
    if (isLetter(c)) return this.name();
    return this.unexpected();
  }

  private number(): number {
    const match = /^(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/.exec(this.text.slice(this.at))!;
    this.at += match[0].length;
    return Number(match[0]);
  }

  private name(): number {
    const match = /^[A-Za-z][A-Za-z0-9]*/.exec(this.text.slice(this.at))!;
    const name = match[0];
    const lower = name.toLowerCase();
    this.at += name.length;
    const call = this.peek() === "(";
    if (!call && lower === "pi") return Math.PI;
    if (!call && lower === "e") return Math.E;
    const fn = Object.hasOwn(FUNCTIONS, lower) ? FUNCTIONS[lower] : undefined;
    if (!fn) throw new CalculationError(this.texts.unknown(name));
    this.expect("(");
    const args = [this.sum()];
    while (args.length < fn.max && (this.peek() === "," || this.peek() === ";")) {
      this.at += 1;
      args.push(this.sum());
    }
    if (args.length < fn.min) this.expect(";");
    this.expect(")");
    return fn.apply(args);
  }
}

/** The value of an expression; a malformed expression or a result that is not finite throws `CalculationError`. */
export function evaluateExpression(expression: string, language: Language = currentLanguage()): number {
  const texts = messages(language);
  const text = normalizeExpression(expression);
  if (text === "" || text.length > EXPRESSION_LIMIT) throw new CalculationError(texts.empty);
  const value = new Parser(text, texts).parse();
  if (!Number.isFinite(value)) throw new CalculationError(texts.notFinite);
  return value;
}

/** The result line of the calculate tool: "{expression} = {value}", with the language's form when it differs. */
export function calculate(expression: string, language: Language = currentLanguage()): string {
  const source = expression.trim().slice(0, EXPRESSION_LIMIT);
  // Fifteen significant digits hide the binary rounding noise of decimal fractions (15.649999999999999).
  const value = Number(evaluateExpression(source, language).toPrecision(15));
  const plain = String(value);
  const formatted = formatNumber(value, language, 10);
  if (formatted === plain) return `${source} = ${plain}`;
  return `${source} = ${plain} (${language === "de" ? "deutsch" : "formatted"}: ${formatted})`;
}
