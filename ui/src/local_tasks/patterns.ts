// Regular expressions over German and English request texts. Word boundaries and word characters are
// Unicode-aware, so that umlauts and ß count as letters: "\b" and "\w" in the sources below are rewritten
// before compiling.

const WORD_CHAR = "[\\p{L}\\p{N}_]";
const BOUNDARY = `(?:(?<!${WORD_CHAR})(?=${WORD_CHAR})|(?<=${WORD_CHAR})(?!${WORD_CHAR}))`;

/** Compiles a pattern case-insensitively, with "\b" and "\w" standing for Unicode word boundaries and letters. */
export function wordPattern(source: string, flags = ""): RegExp {
  const rewritten = source.replace(/\\([bw])/g, (_, token: string) => (token === "b" ? BOUNDARY : WORD_CHAR));
  return new RegExp(rewritten, `iu${flags}`);
}

const FORMAT_WORDS = "pdf|word|docx|doc|excel|xlsx|xls|csv|markdown";

/** A format word as a whole word; its word is the group "format". */
export const FORMAT_WORD = `\\b(?<format>${FORMAT_WORDS})\\b`;

/** The patterns of an explicitly named target format, in the order they are tried. */
export const EXPLICIT_FORMAT_PATTERNS: readonly RegExp[] = [
  wordPattern(
    `\\b(?:als|in|zu|zum|zur|nach|into|to|as)\\s+(?:(?:ein|eine|einen|einem|einer|a|an|neue|neuen|neuem|neues)\\s+)?${FORMAT_WORD}`,
  ),
  wordPattern(
    `\\b(?<format>${FORMAT_WORDS})(?:[-\\s]?(?:datei|dokument|file|version|tabelle|export|document|sheet|spreadsheet)|\\b)` +
      "\\s+(?:erstellen|erstelle|machen|mach|exportieren|speichern|draus|daraus|generieren|create|make|generate|export|save)\\b",
  ),
  wordPattern(
    "\\b(?:erstelle|erstell|mach|mache|generiere|schreib|schreibe|create|make|generate|write|save|convert|turn|export|" +
      "exportiere|exportieren|speicher|speichere|speichern|wandle|konvertiere)\\b[^.?!]{0,48}" +
      FORMAT_WORD,
  ),
];

export const CONVERT_VERB = wordPattern(
  "\\b(umwandeln|umwandle|wandle|wandel|konvertier\\w*|convert\\w*|exportier\\w*|export\\w*|speicher\\w*|" +
    "mach(?:e)?\\s+(?:mir\\s+)?(?:daraus|draus)|save|turn\\s+(?:it|this|them|that)?\\s*into|make\\s+(?:it|this|them)\\s+(?:a|an|into)|" +
    "change\\s+(?:it\\s+)?(?:to|into)|als\\s+(?:ein(?:e)?\\s+)?(?:pdf|word|docx|excel|xlsx|csv|markdown)|" +
    "as\\s+(?:a\\s+|an\\s+)?(?:pdf|word|docx|excel|xlsx|csv|markdown))\\b",
);

export const WORK_WORD = wordPattern(
  "(zusammenfass|fasse|erklär|erklaer|lernzettel|karteikart|übersetz|uebersetz|translat|summar|korrigier|verbesser|" +
    "überarbeit|ueberarbeit|umschreib|formulier|kürz|kuerz|gliederung|gliedere|schreib|beantwort|analys|auswert|quiz|" +
    "frage|stichpunkt|zitier|rechtschreib|grammatik|lös|loes|bewerb|anschreiben|essay|hausarbeit|referat|präsentation|" +
    "liste|vergleich|ergänz|ergaenz|plan|check|prüf|pruef|bewert|feedback|räum|raeum|bereinig|sortier|ordne|filter|" +
    "berechn|rechne|tabelle\\s+(?:mit|über|ueber|aus|für|fuer)|explain|\\bfix|correct|proofread|grammar|spelling|improv|" +
    "rewrit|shorten|outline|flashcard|\\bnotes?\\b|cover\\s+letter|compar|calculat|clean|polish|\\bedit|analy[sz]|" +
    "question|bullet|\\bcite|citation|study\\s+(?:sheet|guide|plan)|report|presentation|\\blist\\b|review|evaluat|" +
    "\\bsort|organi[sz]|structur|extract|simplif|expand|paraphras|answer|quiz|summar|translat|essay)",
);

export const MERGE_PHRASE = wordPattern(
  "(zusammenfüg|zusammenfueg|zusammenführ|zusammenfuehr|" +
    "\\b(?:füg|fueg|führ|fuehr|häng|haeng)\\w*\\b[^.?!]{0,48}\\b(?:zusammen|aneinander)\\b|" +
    "merge|vereinig|kombinier|in\\s+eine\\s+(?:datei|pdf)|aneinanderhäng|combin|\\bjoin|" +
    "put\\s+(?:them\\s+|these\\s+)?together|stitch|into\\s+(?:a\\s+single|one)\\s+(?:file|pdf|document))",
);

/** Words that ask for a table when no PDF or document is among the sources. */
export const TABLE_WORD = wordPattern("\\b(?:tabelle|table|spalten|spreadsheet|columns|liste\\s+mit\\s+spalten)\\b");
