import { describe, expect, it } from "vitest";

import { applyNonBreakingSpaces, applyTypography, avoidWidow, cleanHeading, cleanSymbols } from "./typography";

const NB = "\u00A0";

describe("cleanSymbols", () => {
  it.each([
    ["✅ Erledigt", "✓ Erledigt"],
    ["❌ falsch ✖ auch", "✗ falsch ✗ auch"],
    ["➡️ Weiter zum Schritt", "Weiter zum Schritt"],
    ["Start 👉 Ziel", "Start → Ziel"],
    ["🚀🔥 **Tipp**  mit   Raketen 🎉", "**Tipp** mit Raketen"],
    ["🔥 ** Fett**", "**Fett**"],
    ["Flagge 🇩🇪 und Daumen 👍🏽", "Flagge und Daumen"],
    ["Taste 1️⃣ drücken", "Taste 1 drücken"],
    ["© ® ™ ★ ☆ ☐ ☑ ↔ bleiben ⬆", "© ® ™ ★ ☆ ☐ ☑ ↔ bleiben ↑"],
    ["☑️ angekreuzt", "✓ angekreuzt"],
    ["ohne Symbole  bleibt  alles", "ohne Symbole  bleibt  alles"],
  ])("%j → %j", (input, expected) => {
    expect(cleanSymbols(input)).toBe(expected);
  });
});

describe("cleanHeading", () => {
  it.each([
    ["🎯 Ziele:", "Ziele"],
    ["**Wichtige Begriffe:**", "Wichtige Begriffe"],
    ["**Wichtige Begriffe**:", "Wichtige Begriffe"],
    ["***Alles***", "Alles"],
    ["*Kursiv* und mehr", "*Kursiv* und mehr"],
    ["  Einleitung  ", "Einleitung"],
  ])("%j → %j", (input, expected) => {
    expect(cleanHeading(input)).toBe(expected);
  });
});

describe("applyTypography", () => {
  it.each([
    ["Und dann... weiter", "en", "Und dann… weiter"],
    ["Vier Punkte .... bleiben", "en", "Vier Punkte .... bleiben"],
    ["A -> B --> C => D", "en", "A → B → C ⇒ D"],
    ["lang ---> bleibt, <== auch", "en", "lang ---> bleibt, <== auch"],
    ["A <=> B", "en", "A ⇔ B"],
    ["A<->B", "en", "A ↔ B"],
    ["a <- b", "en", "a ← b"],
    ["x >= 1, y <= 2, z != 3", "en", "x ≥ 1, y ≤ 2, z ≠ 3"],
    ["5 +/- 2 und +-3", "en", "5 ± 2 und ±3"],
    ["2 x 3 x 4", "en", "2 × 3 × 4"],
    ["so -- und so", "en", "so – und so"],
    ["Seiten 12-15 und 1990-2000 ok", "en", "Seiten 12–15 und 1990–2000 ok"],
    ["Seiten 12-15, dann", "en", "Seiten 12-15, dann"],
    ["Datum 2024-01-15 und 12345-6 und 1.5-2", "en", "Datum 2024-01-15 und 12345-6 und 1.5-2"],
    ["Äpfel - Birnen", "de", "Äpfel – Birnen"],
    ["x = 5 - 3", "en", "x = 5 − 3"],
    ["Jahre 5 - 3 ohne Gleichung", "en", "Jahre 5 – 3 ohne Gleichung"],
    ['Er sagte "hallo" zu mir', "de", "Er sagte „hallo“ zu mir"],
    ['He said "hello" to me', "en", "He said “hello” to me"],
    ["Sie sagte “ja” laut", "de", "Sie sagte „ja“ laut"],
    ["She said „yes“ aloud", "en", "She said “yes” aloud"],
    ["don't stop in the '90s or '24", "en", "don’t stop in the ’90s or ’24"],
    ["ein 'kleines' Wort", "de", "ein ‚kleines‘ Wort"],
    ["a 'small' word and the students' books", "en", "a ‘small’ word and the students’ books"],
    ["Code `a -> b` and [link](https://x.org/a--b) stay", "en", "Code `a -> b` and [link](https://x.org/a--b) stay"],
    ["see https://example.org/x->y now -> ok", "en", "see https://example.org/x->y now → ok"],
  ] as const)("%j (%s)", (input, language, expected) => {
    expect(applyTypography(input, language)).toBe(expected);
  });
});

describe("applyNonBreakingSpaces", () => {
  it.each([
    // A short word before a number is bound to it as well ("kostet 5", "pro 2").
    ["Das kostet 5 € pro 2 kg", `Das kostet${NB}5${NB}€ pro${NB}2${NB}kg`],
    ["50 % · 20 °C · 3 km · 4 mol · 7 MHz", `50${NB}% · 20${NB}°C · 3${NB}km · 4${NB}mol · 7${NB}MHz`],
    ["5 Mann · 3 kgs", "5 Mann · 3 kgs"],
    ["60 Schläge/min", `60${NB}Schläge/min`],
    ["siehe S. 12 und Abb. 3 und § 5", `siehe S.${NB}12 und Abb.${NB}3 und §${NB}5`],
    ["Obst, z. B. Äpfel, d. h. Kernobst", `Obst, z.${NB}B. Äpfel, d.${NB}h. Kernobst`],
    ["gut – oder", `gut${NB}– oder`],
    ["Kapitel 3.", `Kapitel${NB}3.`],
    ["Kapitel 12345", "Kapitel 12345"],
    ["Code `5 kg` bleibt", "Code `5 kg` bleibt"],
  ])("%j", (input, expected) => {
    expect(applyNonBreakingSpaces(input)).toBe(expected);
  });
});

describe("avoidWidow", () => {
  it.each([
    ["eins zwei drei vier fünf sechs", `eins zwei drei vier fünf${NB}sechs`],
    ["eins zwei drei vier fünf", "eins zwei drei vier fünf"],
    ["eins zwei drei vier fünf Donaudampfschifffahrt", "eins zwei drei vier fünf Donaudampfschifffahrt"],
    ["eins zwei drei vier fünf `code`", "eins zwei drei vier fünf `code`"],
    ["eins zwei drei vier Donaudampfschifffahrts sechs", "eins zwei drei vier Donaudampfschifffahrts sechs"],
  ])("%j", (input, expected) => {
    expect(avoidWidow(input)).toBe(expected);
  });
});
