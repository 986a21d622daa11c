// The fixture document of the Word export tests and the font files read from the installed package.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";

import { createDocument } from "../../documents/create";
import type { TavikDocument } from "../../documents/model";
import type { DocxFontFiles } from "../produce";

const require = createRequire(import.meta.url);
const folder = dirname(require.resolve("@expo-google-fonts/inter/package.json"));

function interFile(weight: "400Regular" | "500Medium" | "700Bold"): Uint8Array {
  return new Uint8Array(readFileSync(join(folder, weight, `Inter_${weight}.ttf`)));
}

export function interFiles(withMedium = true): DocxFontFiles {
  const files: DocxFontFiles = { regular: interFile("400Regular"), bold: interFile("700Bold") };
  if (withMedium) files.medium = interFile("500Medium");
  return files;
}

const chart = (json: object) => "```chart\n" + JSON.stringify(json) + "\n```";

export const FIXTURE_MARKDOWN = [
  "*Zusammenfassung für die Prüfung am Freitag*",
  "Die Photosynthese wandelt Lichtenergie in chemische Energie um und versorgt fast alle Ökosysteme der Erde.",
  chart({ type: "stats", items: [{ label: "Wirkungsgrad", value: "3–6 %", note: "typisch für Pflanzen" }, { label: "Jahresbindung", value: "120 Gt" }, { label: "Pflanzenarten", value: "390.000" }] }),
  "## Grundlagen",
  "Chlorophyll absorbiert vor allem rotes und blaues Licht [S1]. Die **Lichtreaktion** läuft in den Thylakoiden ab [S1] [S2].",
  "`6 CO2 + 6 H2O → C6H12O6 + 6 O2`",
  "- **Chlorophyll:** grüner Blattfarbstoff\n- **Stroma:** Grundsubstanz der Chloroplasten\n- **ATP:** Energieträger der Zelle",
  "> **Merke:** Ohne Licht keine Lichtreaktion.",
  "## Messwerte",
  "| Pflanze | Menge (g) | Anteil |\n|---|---:|---:|\n| Mais | 1.250,5 | 12,5 % |\n| Weizen | 980 | 9,8 % |\n| Reis | 1.100,25 | 11 % |\n| Summe | 3.330,75 | 33,3 % |",
  chart({ type: "bar", title: "Menge & <Ertrag>", unit: "g", labels: ["Mais", "Weizen", "Reis"], series: [{ name: "Menge", values: [1250.5, 980, 1100.25] }] }),
  chart({ type: "hbar", title: "Rangfolge", labels: ["Mais", "Weizen"], series: [{ name: "Anteil", values: [12.5, 9.8] }] }),
  chart({ type: "line", title: "Verlauf", labels: ["Mo", "Di", "Mi"], series: [{ name: "A", values: [1, 3, 2] }, { name: "B", values: [2, 2, 4] }] }),
  chart({ type: "donut", title: "Anteile", labels: ["Licht", "Dunkel", "Rest"], series: [{ name: "Phase", values: [3, 0, 1] }] }),
  "## Lernkarten",
  "| Frage | Antwort |\n|---|---|\n| Wo läuft die Lichtreaktion ab? | In den Thylakoiden |\n| Was entsteht? | Glukose und Sauerstoff |\n| Welches Pigment? | Chlorophyll |",
  "1. Licht aufnehmen\n2. Wasser spalten\n- [ ] Wiederholen\n- [x] Gelesen",
  "Siehe auch [die Übersicht](https://example.org/photosynthese?a=1&b=2).",
].join("\n\n");

export function fixtureDocument(): TavikDocument {
  const document = createDocument("Photosynthese – Lernzettel", FIXTURE_MARKDOWN);
  const contextId = "3f0c2a8e-5b1d-4c7a-9e2f-1a2b3c4d5e6f";
  return {
    ...document,
    updatedAt: "2026-12-13T10:00:00.000Z",
    sourceRefs: [
      { contextId, hash: "a1", label: "Biologie Kapitel 3", quote: "Chlorophyll absorbiert rotes und blaues Licht besonders stark.", page: 12 },
      { contextId, hash: "a2", label: "Skript Pflanzenphysiologie", quote: "Die Lichtreaktion findet an den Thylakoidmembranen statt.", url: "https://example.org/skript" },
    ],
  };
}
