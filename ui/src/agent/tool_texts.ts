// Texts of the agent's tools that the model reads: descriptions, parameter notes and fixed results.

export interface ToolTexts {
  descriptions: Record<"list_sources" | "read_source" | "search_sources" | "analyze_table" | "calculate" | "list_results" | "read_result" | "set_plan" | "create_document" | "remember" | "forget_memory", string>;
  parameters: Record<"sourceId" | "page" | "offset" | "query" | "searchSource" | "sheet" | "column" | "groupBy" | "expression" | "result" | "fact" | "memory", string>;
  labels: Record<"list_sources" | "list_results" | "set_plan" | "remember" | "forget_memory", string>;
  noSources: string;
  end: string;
  continueSource: (key: string, continuation: string) => string;
}

export const TOOL_TEXTS: Readonly<Record<"de" | "en", ToolTexts>> = {
  de: {
    descriptions: {
      list_sources:
        "Listet alle Unterlagen, die der Nutzer Tavik gegeben hat (Kennung Q1, Q2 …, Name, Art, Seiten, Länge).",
      read_source:
        "Liest eine Unterlage vollständig weiter: bis zu 6000 Zeichen ab einer Seite (PDF) oder einer Zeichenposition. Jeder Abschnitt kommt mit seiner Belegkennung [S…].",
      search_sources:
        "Durchsucht die Unterlagen nach Begriffen und liefert die passendsten Stellen mit Belegkennung [S…]. Ideal, um gezielt Fakten, Definitionen oder Zahlen zu finden.",
      analyze_table:
        "Wertet eine Tabellen-Unterlage exakt aus. operation: describe (Spalten, Typen, Kennzahlen), aggregate (sum/mean/count/min/max/median einer Spalte, optional je Gruppe group_by), rows (Zeilen anzeigen, optional gefiltert und sortiert). Spalten per Name oder Buchstabe (A, B …).",
      calculate:
        "Rechnet exakt. Erlaubt: + - * / ^ %, Klammern, Dezimalpunkt oder -komma, pi, e sowie sqrt, abs, round(x; stellen), floor, ceil, min, max, sum, avg, ln, log, log2, exp, sin, cos, tan (Bogenmaß), pow. Trenne Argumente mit Semikolon.",
      list_results:
        "Listet frühere Tavik-Ergebnisse (Kennung R1, R2 …), falls sich der Auftrag auf etwas Früheres bezieht.",
      read_result:
        "Liest ein früheres Tavik-Ergebnis als Markdown (bis zu 8000 Zeichen ab offset).",
      set_plan:
        "Legt bei größeren Aufgaben 2–6 kurze Arbeitsschritte fest. Der Nutzer sieht sie als Fortschritt.",
      create_document:
        "Macht deine Antwort zu einer Datei (Dokument zum Speichern): pdf, docx (Word), xlsx (Excel), csv oder md (Markdown), optional mit Dateititel. Nur aufrufen, wenn der Nutzer wirklich ein Dokument, eine Datei oder ein längeres, ausgearbeitetes Werk will – nicht für Chat-Antworten, Fragen oder Smalltalk. Danach schreibst du das vollständige Dokument. Erneut aufrufen ändert Format oder Titel.",
      remember:
        "Merkt sich dauerhaft eine kurze Tatsache über die Person (z. B. Studiengang, Prüfungstermin, bevorzugte Zitierweise), sichtbar und löschbar in Taviks Einstellungen. Keine sensiblen Daten.",
      forget_memory:
        "Löscht etwas Gemerktes, wenn die Person das möchte – per Kennung aus der Liste oder per Textausschnitt.",
    },
    parameters: {
      sourceId: "Kennung aus list_sources, z. B. Q1",
      page: "Startseite bei PDFs (Standard 1)",
      offset: "Zeichenposition: in Texten ohne Seiten, oder innerhalb der Startseite (Standard 0)",
      query: "Suchbegriffe oder eine Frage",
      searchSource: "Optional: nur in dieser Unterlage (Q1 …)",
      sheet: "Optional: Tabellenblatt",
      column: "Wertespalte (aggregate) oder Sortierspalte (rows)",
      groupBy: "Optional: Spalte zum Gruppieren",
      expression: "z. B. (1200,5 + 980) * 0,19 oder avg(12,4; 18,9)",
      result: "Kennung aus list_results, z. B. R1",
      fact: "Eine Tatsache in einem kurzen Satz",
      memory: "Kennung (die 8 Zeichen in eckigen Klammern) oder ein Textausschnitt",
    },
    labels: {
      list_sources: "Schaut sich die Unterlagen an",
      list_results: "Schaut in frühere Ergebnisse",
      set_plan: "Plant die Schritte",
      remember: "Merkt sich etwas",
      forget_memory: "Vergisst etwas",
    },
    noSources: "Keine Unterlagen. Arbeite mit dem Auftrag und allgemeinem Wissen.",
    end: "Ende der Unterlage.",
    continueSource: (key, continuation) => `Weiter mit read_source(source="${key}", ${continuation}).`,
  },
  en: {
    descriptions: {
      list_sources:
        "Lists all materials the user gave Tavik (id Q1, Q2 …, name, kind, pages, length).",
      read_source:
        "Reads a material further: up to 6000 characters from a page (PDF) or a character position. Every passage comes with its citation marker [S…].",
      search_sources:
        "Searches the materials for terms and returns the best matching passages with citation markers [S…]. Ideal for finding facts, definitions or numbers.",
      analyze_table:
        "Analyzes a spreadsheet material exactly. operation: describe (columns, types, key figures), aggregate (sum/mean/count/min/max/median of a column, optionally per group_by), rows (show rows, optionally filtered and sorted). Columns by name or letter (A, B …).",
      calculate:
        "Calculates exactly. Allowed: + - * / ^ %, parentheses, decimal point, pi, e and sqrt, abs, round(x, digits), floor, ceil, min, max, sum, avg, ln, log, log2, exp, sin, cos, tan (radians), pow. Separate arguments with \", \" or \";\".",
      list_results:
        "Lists earlier Tavik results (id R1, R2 …) in case the request refers to something earlier.",
      read_result:
        "Reads an earlier Tavik result as Markdown (up to 8000 characters from offset).",
      set_plan:
        "Sets 2–6 short work steps for larger tasks. The user sees them as progress.",
      create_document:
        "Turns your answer into a file (document to save): pdf, docx (Word), xlsx (Excel), csv or md (Markdown), optionally with a file title. Only call it when the user really wants a document, a file or a longer worked-out piece – not for chat replies, questions or small talk. Afterwards you write the complete document. Calling it again changes format or title.",
      remember:
        "Remembers a short fact about the person for the future (e.g. field of study, exam date, preferred citation style), visible and deletable in Tavik's settings. No sensitive data.",
      forget_memory:
        "Deletes something remembered when the person wants that – by id from the list or by a text excerpt.",
    },
    parameters: {
      sourceId: "Id from list_sources, e.g. Q1",
      page: "Start page for PDFs (default 1)",
      offset: "Character position: in texts without pages, or within the start page (default 0)",
      query: "Search terms or a question",
      searchSource: "Optional: only in this material (Q1 …)",
      sheet: "Optional: sheet name",
      column: "Value column (aggregate) or sort column (rows)",
      groupBy: "Optional: column to group by",
      expression: "e.g. (1200.5 + 980) * 0.19 or avg(12.4, 18.9)",
      result: "Id from list_results, e.g. R1",
      fact: "One fact in a short sentence",
      memory: "Id (the 8 characters in square brackets) or a text excerpt",
    },
    labels: {
      list_sources: "Looks through the materials",
      list_results: "Checks earlier results",
      set_plan: "Plans the steps",
      remember: "Makes a note",
      forget_memory: "Forgets something",
    },
    noSources: "No materials. Work with the request and general knowledge.",
    end: "End of the material.",
    continueSource: (key, continuation) => `Continue with read_source(source="${key}", ${continuation}).`,
  },
};
