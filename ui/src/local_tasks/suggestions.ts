// The suggestion chips under the input: ready requests for the selected sources, or beginnings of one.
import { currentLanguage, type Language, type LocalizedText } from "../shell/language";
import type { SourceKind } from "./types";

export interface Suggestion {
  label: string;
  prompt: string;
  /** true: sent at once; false: put into the input to be completed. */
  run: boolean;
}

type Entry = readonly [label: LocalizedText, prompt: LocalizedText];

const MAX_SUGGESTIONS = 5;

const WITHOUT_SOURCES: readonly Entry[] = [
  [
    { de: "Bewerbung schreiben", en: "Write a cover letter" },
    { de: "Schreib mir ein Bewerbungsanschreiben als Word-Dokument für: ", en: "Write me a cover letter as a Word document for: " },
  ],
  [
    { de: "Hausarbeit gliedern", en: "Outline an essay" },
    { de: "Erstelle eine Gliederung für eine Hausarbeit zum Thema: ", en: "Create an outline for an essay on: " },
  ],
  [
    { de: "Lernplan", en: "Study plan" },
    { de: "Erstelle mir einen Lernplan als PDF für meine Prüfung in: ", en: "Make me a study plan as a PDF for my exam in: " },
  ],
  [
    { de: "Tabelle erstellen", en: "Create a table" },
    { de: "Erstelle eine Excel-Tabelle mit ", en: "Create an Excel table with " },
  ],
];

const AS_PDF: LocalizedText = { de: "Als PDF", en: "As PDF" };
const SUMMARIZE: LocalizedText = { de: "Zusammenfassen", en: "Summarize" };
const TURN_INTO_PDF: LocalizedText = { de: "Mach daraus ein PDF", en: "Turn it into a PDF" };
const TURN_INTO_WORD: LocalizedText = { de: "Mach daraus ein Word-Dokument", en: "Turn it into a Word document" };

const MERGE: readonly Entry[] = [
  [
    { de: "PDFs zusammenfügen", en: "Merge PDFs" },
    { de: "Füge die PDFs zu einer Datei zusammen", en: "Merge the PDFs into one file" },
  ],
];

const FOR_TABLE: readonly Entry[] = [
  [
    { de: "Auswerten", en: "Analyze" },
    {
      de: "Werte die Tabelle aus und fasse die wichtigsten Ergebnisse zusammen",
      en: "Analyze the table and summarize the key findings",
    },
  ],
  [
    { de: "Aufräumen", en: "Clean up" },
    { de: "Räum die Tabelle auf und gib sie als Excel-Tabelle zurück", en: "Clean up the table and give it back as an Excel table" },
  ],
  [AS_PDF, { de: "Speichere die Tabelle als PDF", en: "Save the table as a PDF" }],
];

const FOR_DOCUMENT: readonly Entry[] = [
  [
    { de: "Korrigieren", en: "Proofread" },
    {
      de: "Korrigiere Rechtschreibung und Grammatik und gib das Dokument als Word zurück",
      en: "Fix spelling and grammar and give the document back as Word",
    },
  ],
  [AS_PDF, TURN_INTO_PDF],
  [
    { de: "Kürzer", en: "Shorter" },
    { de: "Kürze den Text auf das Wesentliche", en: "Shorten the text to the essentials" },
  ],
  [
    { de: "Professioneller", en: "More professional" },
    { de: "Formuliere den Text professioneller", en: "Rewrite the text more professionally" },
  ],
];

const FOR_PDF: readonly Entry[] = [
  [SUMMARIZE, { de: "Fasse das Dokument verständlich zusammen", en: "Summarize the document clearly" }],
  [
    { de: "Lernzettel", en: "Study sheet" },
    {
      de: "Erstelle einen Lernzettel mit den wichtigsten Punkten als PDF",
      en: "Create a study sheet with the key points as a PDF",
    },
  ],
  [
    { de: "In Word umwandeln", en: "Convert to Word" },
    { de: "Wandle das PDF in ein Word-Dokument um", en: "Convert the PDF to a Word document" },
  ],
  [
    { de: "Karteikarten", en: "Flashcards" },
    { de: "Erstelle Karteikarten (Frage und Antwort) zum Lernen", en: "Create flashcards (question and answer) for studying" },
  ],
];

const FOR_CAPTURE: readonly Entry[] = [
  [{ de: "Text als Word", en: "Text as Word" }, TURN_INTO_WORD],
  [SUMMARIZE, { de: "Fasse den Inhalt zusammen", en: "Summarize the content" }],
];

const FOR_TEXT: readonly Entry[] = [
  [SUMMARIZE, { de: "Fasse den Text zusammen", en: "Summarize the text" }],
  [AS_PDF, TURN_INTO_PDF],
  [{ de: "Als Word", en: "As Word" }, TURN_INTO_WORD],
  [{ de: "Erklären", en: "Explain" }, { de: "Erkläre mir den Inhalt einfach", en: "Explain the content to me simply" }],
];

/** At most five suggestions for the selected sources' kinds; the first of equal labels is kept. */
export function suggestionsFor(kinds: readonly SourceKind[], language: Language = currentLanguage()): Suggestion[] {
  if (kinds.length === 0) {
    return WITHOUT_SOURCES.map(([label, prompt]) => ({ label: label[language], prompt: prompt[language], run: false }));
  }
  const has = (kind: SourceKind) => kinds.includes(kind);
  const groups: (readonly Entry[])[] = [];
  if (kinds.filter((kind) => kind === "pdf").length >= 2) groups.push(MERGE);
  if (has("table")) groups.push(FOR_TABLE);
  if (has("document")) groups.push(FOR_DOCUMENT);
  if (has("pdf")) groups.push(FOR_PDF);
  if (has("snapshot")) groups.push(FOR_CAPTURE);
  if (has("text") || has("url") || has("browser")) groups.push(FOR_TEXT);

  const suggestions: Suggestion[] = [];
  const labels = new Set<string>();
  for (const [label, prompt] of groups.flat()) {
    if (suggestions.length === MAX_SUGGESTIONS) break;
    const text = label[language];
    if (labels.has(text)) continue;
    labels.add(text);
    suggestions.push({ label: text, prompt: prompt[language], run: true });
  }
  return suggestions;
}
