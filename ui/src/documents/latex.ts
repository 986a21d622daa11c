// LaTeX formulas as plain Unicode text, and the inline-math pass of the Markdown reader.
import { escapeInline } from "./inline";

export const SUPERSCRIPT: Readonly<Record<string, string>> = {
  "°": "°", "′": "′", "*": "*",
  "0": "⁰", "1": "¹", "2": "²", "3": "³", "4": "⁴", "5": "⁵", "6": "⁶", "7": "⁷", "8": "⁸", "9": "⁹",
  "+": "⁺", "-": "⁻", "=": "⁼", "(": "⁽", ")": "⁾", n: "ⁿ", i: "ⁱ",
};

export const SUBSCRIPT: Readonly<Record<string, string>> = {
  "0": "₀", "1": "₁", "2": "₂", "3": "₃", "4": "₄", "5": "₅", "6": "₆", "7": "₇", "8": "₈", "9": "₉",
  "+": "₊", "-": "₋", "=": "₌", "(": "₍", ")": "₎",
};

const SYMBOLS: Readonly<Record<string, string>> = {
  cdot: "·", times: "×", div: "÷", pm: "±", mp: "∓", le: "≤", leq: "≤", ge: "≥", geq: "≥", neq: "≠", ne: "≠",
  approx: "≈", equiv: "≡", sim: "~", propto: "∝", to: "→", rightarrow: "→", leftarrow: "←", Rightarrow: "⇒",
  Leftarrow: "⇐", Leftrightarrow: "⇔", leftrightarrow: "↔", infty: "∞", sum: "Σ", prod: "Π", int: "∫",
  partial: "∂", nabla: "∇", in: "∈", notin: "∉", forall: "∀", exists: "∃", subset: "⊂", cap: "∩", cup: "∪",
  circ: "°", degree: "°", ldots: "…", dots: "…", cdots: "⋯", prime: "′", percent: "%",
  alpha: "α", beta: "β", gamma: "γ", delta: "δ", epsilon: "ε", varepsilon: "ε", zeta: "ζ", eta: "η",
  theta: "θ", iota: "ι", kappa: "κ", lambda: "λ", mu: "µ", nu: "ν", xi: "ξ", pi: "π", rho: "ρ", sigma: "σ",
  tau: "τ", phi: "φ", varphi: "φ", chi: "χ", psi: "ψ", omega: "ω", Gamma: "Γ", Delta: "Δ", Theta: "Θ",
  Lambda: "Λ", Xi: "Ξ", Pi: "Π", Sigma: "Σ", Phi: "Φ", Psi: "Ψ", Omega: "Ω",
  quad: " ", qquad: " ", ",": " ", ";": " ", ":": " ", "!": "", "%": "%", "{": "{", "}": "}", "_": "_",
  "&": "&", "#": "#", $: "$", left: "", right: "", big: "", Big: "", displaystyle: "",
};

const TEXT_COMMANDS = new Set(["text", "mathrm", "mathbf", "mathit", "textbf", "textit", "operatorname", "mathsf"]);
// Deeper groups are read flat: their braces are dropped, their content kept.
const MAX_GROUP_DEPTH = 64;

function wrap(x: string): string {
  return /^[\p{L}\p{N},.·]*$/u.test(x) ? x : `(${x})`;
}

function script(x: string, table: Readonly<Record<string, string>>, sign: string): string {
  const chars = [...x];
  if (chars.length > 0 && chars.every((c) => table[c] !== undefined)) return chars.map((c) => table[c]).join("");
  return sign + wrap(x);
}

class LatexScanner {
  private pos = 0;
  // Braces opened beyond the depth cap, whose closing braces are skipped as well.
  private flat = 0;

  constructor(private readonly text: string) {}

  sequence(inGroup: boolean, depth: number): string {
    let out = "";
    while (this.pos < this.text.length) {
      const c = this.text[this.pos]!;
      if (c === "}" && this.flat > 0) {
        this.flat -= 1;
        this.pos += 1;
        continue;
      }
      if (c === "}" && inGroup) {
        this.pos += 1;
        return out;
      }
      if (c === "\\") out += this.command(depth);
      else if (c === "{") {
        this.pos += 1;
        if (depth < MAX_GROUP_DEPTH) out += this.sequence(true, depth + 1);
        else this.flat += 1;
      } else if (c === "^") {
        this.pos += 1;
        out += script(this.argument(depth), SUPERSCRIPT, "^");
      } else if (c === "_") {
        this.pos += 1;
        out += script(this.argument(depth), SUBSCRIPT, "_");
      } else {
        out += c;
        this.pos += 1;
      }
    }
    return out;
  }

  private argument(depth: number): string {
    while (this.text[this.pos] === " ") this.pos += 1;
    const c = this.text[this.pos];
    if (c === undefined) return "";
    if (c === "{") {
      this.pos += 1;
      if (depth < MAX_GROUP_DEPTH) return this.sequence(true, depth + 1);
      this.flat += 1;
      return "";
    }
    if (c === "\\") return this.command(depth);
    this.pos += 1;
    return c;
  }

  private command(depth: number): string {
    this.pos += 1;
    const letters = /^[a-zA-Z]+/.exec(this.text.slice(this.pos, this.pos + 64));
    let name: string;
    if (letters) {
      name = letters[0];
      // Names longer than the look-ahead window continue as letters.
      while (/[a-zA-Z]/.test(this.text[this.pos + name.length] ?? "")) name += this.text[this.pos + name.length];
    } else {
      name = this.text[this.pos] ?? "";
    }
    this.pos += name.length;
    switch (name) {
      case "frac":
      case "dfrac":
      case "tfrac": {
        const numerator = this.argument(depth);
        const denominator = this.argument(depth);
        return `${wrap(numerator)}/${wrap(denominator)}`;
      }
      case "sqrt":
        return `√${wrap(this.argument(depth))}`;
      case "bar":
      case "overline":
        return [...this.argument(depth)].map((c) => `${c}\u0304`).join("");
      case "hat":
        return `${this.argument(depth)}\u0302`;
      case "vec":
        return `${this.argument(depth)}\u20d7`;
      default:
        if (TEXT_COMMANDS.has(name)) return this.argument(depth);
        return SYMBOLS[name] ?? name;
    }
  }
}

export function latexToText(formula: string): string {
  const converted = new LatexScanner(formula).sequence(false, 0);
  return converted.replace(/\{,\}/g, ",").replace(/\s+/g, " ").trim();
}

/** Inline formulas "\(x\)" and "$x$" (only with LaTeX syntax inside, so amounts stay) as text. */
export function inlineMath(text: string): string {
  if (!text.includes("$") && !text.includes("\\(")) return text;
  return text
    .replace(/\\\(([\s\S]{1,300}?)\\\)/g, (_, x: string) => escapeInline(latexToText(x)))
    .replace(/(?<!\\)\$([^\s$](?:[^$\n]{0,298}[^\s$])?)\$/g, (whole, x: string) =>
      /[\\^_{}]/.test(x) ? escapeInline(latexToText(x)) : whole,
    );
}
