// The sample documents of the PDF export tests: a German study sheet with every kind of block, and a
// hostile document of oversized and exotic input.
import { parseMarkdown } from "../../documents/markdown_in";
import type { TavikDocument } from "../../documents/model";

const chart = (json: object) => "```chart\n" + JSON.stringify(json) + "\n```";

const WIDE_HEADERS = ["Messstelle", "Januarwerte", "Februarwerte", "Märzwerte", "Aprilwerte", "Maiwerte", "Juniwerte", "Juliwerte", "Augustwerte"];
const WIDE_ROW = (name: string, base: number) =>
  `| ${name} | ${WIDE_HEADERS.slice(1).map((_, i) => `Durchschnittstemperaturmessung ${base + i}`).join(" | ")} |`;

export const FIXTURE_MARKDOWN = [
  "Die Zellatmung wandelt Glukose in nutzbare Energie um und läuft in drei großen Schritten ab.",
  "## Grundlagen der Zellatmung",
  "Grüße aus der Biologie: Die Atmung ist ein Prozess, der in jeder Zelle abläuft [S2] [S3]. Maß und Größe spielen eine Rolle, weiß man seit Langem.",
  "> **Merke:** Ohne Sauerstoff läuft nur die Glykolyse ab.",
  "> **Achtung:** Gärung liefert viel weniger ATP.",
  "- **ATP:** universeller Energieträger der Zelle",
  "- **NADH:** Elektronenüberträger in der Atmungskette",
  "- **Mitochondrium:** Ort der Zellatmung",
  "## Energiebilanz",
  "| Schritt | ATP | Dauer (ms) |\n|---|---|---|\n| Glykolyse | 2 | 12,5 |\n| Citratzyklus | 2 | 3 |\n| Atmungskette | 34 | 7,25 |\n| Summe | 38 | 22,75 |",
  chart({ type: "bar", title: "ATP je Schritt", labels: ["Glykolyse", "Citratzyklus", "Atmungskette"], series: [{ name: "ATP", values: [2, 2, 34] }] }),
  chart({ type: "line", title: "Verlauf", unit: "mmol", labels: ["1", "2", "3", "4"], series: [{ name: "A", values: [1, 3, 2, 5] }, { name: "B", values: [2, 2, 4, 3] }] }),
  "## Vergleich der Messreihen",
  chart({ type: "hbar", title: "Rangfolge", labels: ["Leber", "Muskel", "Gehirn"], series: [{ values: [30, 45, 20] }] }),
  chart({ type: "donut", title: "Anteile", labels: ["Glukose", "Fett", "Eiweiß"], series: [{ values: [50, 35, 15] }] }),
  chart({ type: "stats", items: [{ label: "Puls", value: "72 /min" }, { label: "Atemzüge", value: "16 /min", note: "in Ruhe" }, { label: "ATP pro Tag", value: "40 kg" }] }),
  "## Messreihen im Querformat",
  [`| ${WIDE_HEADERS.join(" | ")} |`, `|${WIDE_HEADERS.map(() => "---").join("|")}|`, WIDE_ROW("Nord", 1), WIDE_ROW("Süd", 20)].join("\n"),
  "## Karteikarten",
  [
    "| Frage | Antwort |",
    "|---|---|",
    "| Was ist ATP? | Der universelle Energieträger der Zelle. |",
    "| Wo findet die Glykolyse statt? | Im Zytoplasma. |",
    "| Wie viel ATP liefert die Atmungskette? | Etwa 34 Moleküle. |",
  ].join("\n"),
  "```python\nprint('Zellatmung')\n```",
  "1. Glykolyse\n2. Citratzyklus\n3. Atmungskette",
  "- [ ] offene Aufgabe\n- [x] erledigte Aufgabe",
  "---",
  "Mehr unter [Wikipedia](https://de.wikipedia.org/wiki/Zellatmung) ✅.",
].join("\n\n");

export function fixtureDocument(): TavikDocument {
  return {
    id: "0b6c7f0e-8a53-4c1e-9f0e-4a4b7a2f6c11",
    title: "Zellatmung – Lernzettel für die Prüfung",
    blocks: parseMarkdown(FIXTURE_MARKDOWN),
    sourceRefs: [
      { contextId: "7d1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", hash: "a1", label: "Biologie Skript", quote: "Die Zellatmung findet in den Mitochondrien statt.", page: 4 },
      { contextId: "8e2f3a4b-5c6d-4e7f-9a0b-1c2d3e4f5a6b", hash: "b2", label: "Lehrbuch Kapitel 3", quote: "Glykolyse liefert zwei Moleküle ATP je Glukose." },
      { contextId: "9f3a4b5c-6d7e-4f8a-8b1c-2d3e4f5a6b7c", hash: "c3", label: "Vorlesung", quote: "Die Atmungskette erzeugt den größten Teil des ATP.", url: "https://example.org/vorlesung" },
    ],
    createdAt: "2026-12-01T10:00:00.000Z",
    updatedAt: "2026-12-13T10:00:00.000Z",
  };
}

const LONG_WORD = "Donaudampfschifffahrt".repeat(477).slice(0, 10_000);

export function hostileMarkdown(): string {
  const wide = Array.from({ length: 60 }, (_, i) => `Spalte${i + 1}`);
  const parts = [
    `# ${LONG_WORD}`,
    `Absatz mit einem Wort ohne Ende: ${LONG_WORD}`,
    [`| ${wide.join(" | ")} |`, `|${wide.map(() => "---").join("|")}|`, `| ${wide.map((_, i) => (i === 0 ? LONG_WORD : String(i))).join(" | ")} |`].join("\n"),
    "Familie 👨‍👩‍👧‍👦, Flaggen 🇩🇪🇺🇦, Daumen 👍🏽 und ein Feuer 🔥.",
    "Hebräisch \u202Bשלום עולם\u202C und Arabisch \u2067مرحبا بالعالم\u2069 mit \u200Fbidi\u200E Steuerzeichen.",
    "[gefährlich](javascript:alert(1)) und [gut](https://example.com/a?b=c)",
  ];
  for (let i = 0; i < 5_000; i += 1) parts.push(`Absatz ${i + 1}: Ein kurzer Satz mit Inhalt.`);
  return parts.join("\n\n");
}

export function hostileDocument(): TavikDocument {
  return {
    id: "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d",
    title: "Feindliches Dokument",
    blocks: parseMarkdown(hostileMarkdown()),
    sourceRefs: [],
    createdAt: "2026-12-01T10:00:00.000Z",
    updatedAt: "2026-12-13T10:00:00.000Z",
  };
}
