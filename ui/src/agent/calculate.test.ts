import { describe, expect, it } from "vitest";

import { CalculationError, calculate, evaluateExpression, normalizeExpression } from "./calculate";

describe("calculate", () => {
  it.each<[string, number]>([
    ["1.234,5 + 1", 1235.5],
    ["1,234.5 + 1", 1235.5],
    ["max(1,5)", 5],
    ["(1,5+2)", 3.5],
    ["1,5 * 2", 3],
    ["avg(12,4; 18,9)", 15.65],
    ["max (1,5)", 5],
    ["2^3^2", 512],
    ["-2^2", -4],
    ["2^-1", 0.5],
    ["--3", 3],
    ["7 % 3 + 10 / 4", 3.5],
    ["(1200,5 + 980) * 0,19", 414.295],
    ["3 × 4 ÷ 2 − 1", 5],
    ["PI * 0 + E - e", 0],
    [".5e1 + 1E-1", 5.1],
    ["round(2.345; 2) + round(2.5)", 5.35],
    ["round(1234.5678, 20)", 1234.5678],
    ["round(-2.5)", -2],
    // A ";" anywhere makes every comma between digits a decimal comma: mean(2,4) is mean(2.4).
    ["sum(1;2;3) + mean(2,4) + min(4, 2) + pow(2, 10)", 1034.4],
    ["1 + 2 3", 24],
    ["sqrt(16) + cbrt(27) + abs(-1) + floor(1.9) + ceil(1.1)", 11],
    ["ln(exp(2)) + log(1000) + log10(100) + log2(8)", 10],
    ["sin(0) + cos(0) + tan(0) + asin(0) + acos(1) + atan(0)", 1],
    ["SQRT(4)", 2],
    ["2(3,4)", Number.NaN],
  ])("%s", (expression, value) => {
    if (Number.isNaN(value)) {
      expect(() => evaluateExpression(expression, "en")).toThrow(CalculationError);
      return;
    }
    expect(evaluateExpression(expression, "en")).toBeCloseTo(value, 10);
  });

  it.each<[string, string, string]>([
    ["9^9^9", "Das Ergebnis ist nicht endlich (z. B. Division durch 0).", "The result is not finite (e.g. division by zero)."],
    ["1e999", "Das Ergebnis ist nicht endlich (z. B. Division durch 0).", "The result is not finite (e.g. division by zero)."],
    ["1/0", "Das Ergebnis ist nicht endlich (z. B. Division durch 0).", "The result is not finite (e.g. division by zero)."],
    ["sqrt(-1)", "Das Ergebnis ist nicht endlich (z. B. Division durch 0).", "The result is not finite (e.g. division by zero)."],
    ["2^", "Unerwartetes Zeichen „Ende“ an Stelle 3.", 'Unexpected character "end" at position 3.'],
    ["max(1,,2)", "Unerwartetes Zeichen „,“ an Stelle 7.", 'Unexpected character "," at position 7.'],
    ["(1+2", "„)“ erwartet an Stelle 5.", '")" expected at position 5.'],
    ["sqrt(1;2)", "„)“ erwartet an Stelle 7.", '")" expected at position 7.'],
    ["pow(2)", "„;“ erwartet an Stelle 6.", '";" expected at position 6.'],
    ["1+2)", "Unerwartetes Zeichen „)“ an Stelle 4.", 'Unexpected character ")" at position 4.'],
    ["2e", "Unerwartetes Zeichen „e“ an Stelle 2.", 'Unexpected character "e" at position 2.'],
    ["٣ + ٤", "Unerwartetes Zeichen „٣“ an Stelle 1.", 'Unexpected character "٣" at position 1.'],
    ["1 + 😀", "Unerwartetes Zeichen „😀“ an Stelle 3.", 'Unexpected character "😀" at position 3.'],
    ["foo(1)", "Unbekannte Funktion „foo“.", 'Unknown function "foo".'],
    ["x + 1", "Unbekannte Funktion „x“.", 'Unknown function "x".'],
    ["constructor(1)", "Unbekannte Funktion „constructor“.", 'Unknown function "constructor".'],
    ["alert(1); 2", "Unbekannte Funktion „alert“.", 'Unknown function "alert".'],
    ["   ", "Der Ausdruck ist leer oder zu lang.", "The expression is empty or too long."],
    ["", "Der Ausdruck ist leer oder zu lang.", "The expression is empty or too long."],
  ])("refuses %s", (expression, german, english) => {
    expect(() => evaluateExpression(expression, "de")).toThrow(new CalculationError(german));
    expect(() => evaluateExpression(expression, "en")).toThrow(new CalculationError(english));
  });

  it("handles deep nesting and long sign runs without throwing anything else", () => {
    expect(evaluateExpression(`${"(".repeat(249)}1${")".repeat(249)}`, "en")).toBe(1);
    // 250 pairs and the number are 501 characters: the last parenthesis is cut off.
    expect(() => evaluateExpression(`${"(".repeat(250)}1${")".repeat(250)}`, "en")).toThrow(new CalculationError('")" expected at position 501.'));
    // 500 minus signs fill the whole expression, so the number after them is cut off.
    expect(() => evaluateExpression(`${"-".repeat(500)}1`, "en")).toThrow(new CalculationError('Unexpected character "end" at position 501.'));
    expect(evaluateExpression(`${"-".repeat(498)}1`, "en")).toBe(1);
    expect(evaluateExpression(`${"-".repeat(499)}1`, "en")).toBe(-1);
    expect(() => evaluateExpression("(".repeat(600), "en")).toThrow(CalculationError);
    expect(() => evaluateExpression("1+".repeat(5_000), "en")).toThrow(CalculationError);
  });

  it("normalises typographic operators, grouped numbers and decimal commas", () => {
    expect(normalizeExpression("1.234.567,89 × 2")).toBe("1234567.89*2");
    expect(normalizeExpression("max(1,5; 2,5)")).toBe("max(1.5;2.5)");
    expect(normalizeExpression("max(1,5) + (2,5)")).toBe("max(1,5)+(2.5)");
    expect(normalizeExpression("f(g(1,2),(3,4))")).toBe("f(g(1,2),(3.4))");
  });

  it.each<[string, "de" | "en", string]>([
    ["1.234,5 + 1", "de", "1.234,5 + 1 = 1235.5 (deutsch: 1.235,5)"],
    ["1.234,5 + 1", "en", "1.234,5 + 1 = 1235.5 (formatted: 1,235.5)"],
    ["2 + 3", "de", "2 + 3 = 5"],
    ["0,1 + 0,2", "en", "0,1 + 0,2 = 0.3"],
    ["avg(12,4; 18,9)", "en", "avg(12,4; 18,9) = 15.65"],
    ["  1/3  ", "de", "1/3 = 0.333333333333333 (deutsch: 0,3333333333)"],
    ["2^0.5 * 1e6", "en", "2^0.5 * 1e6 = 1414213.5623731 (formatted: 1,414,213.5623731)"],
  ])("writes the result line of %s (%s)", (expression, language, line) => {
    expect(calculate(expression, language)).toBe(line);
  });
});
