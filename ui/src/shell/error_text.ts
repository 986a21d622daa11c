// Turns any failure into the text the user reads. Codes this table knows are shown in the page's language;
// every other native error keeps its German message, and plain texts are shown as they are.

import { pickText, type LocalizedText } from "./language";

export const GENERIC_FAILURE: LocalizedText = {
  de: "Die Aktion konnte nicht abgeschlossen werden.",
  en: "The action couldn't be completed.",
};

// `service` is the AI service's name ("Der KI-Dienst" when unknown); `atService` the phrase "bei …" / "with …".
type ErrorRow = (service: LocalizedText, atService: LocalizedText) => LocalizedText;

const fixed =
  (text: LocalizedText): ErrorRow =>
  () =>
    text;

const ERROR_TEXTS: Readonly<Record<string, ErrorRow>> = Object.freeze({
  AI_NOT_CONFIGURED: fixed({
    de: "Taviks KI ist noch nicht verbunden. Verbinde sie in den Einstellungen.",
    en: "Tavik's AI isn't connected yet. Connect it in the settings.",
  }),
  AI_KEY_INVALID: fixed({
    de: "Das sieht nicht wie ein gültiger Schlüssel aus. Kopiere ihn noch einmal vollständig.",
    en: "That doesn't look like a valid key. Copy it again completely.",
  }),
  AI_KEY_NOT_NEEDED: (s) => ({
    de: `${s.de} läuft auf deinem Computer und braucht keinen Schlüssel.`,
    en: `${s.en} runs on your computer and needs no key.`,
  }),
  AI_KEY_REJECTED: (s) => ({
    de: `${s.de} hat den Schlüssel abgelehnt. Prüfe ihn in den Einstellungen.`,
    en: `${s.en} rejected the key. Check it in the settings.`,
  }),
  AI_CREDITS: (_s, at) => ({
    de: `Das Guthaben ${at.de} ist aufgebraucht. Lade es auf oder wähle einen anderen Dienst.`,
    en: `Your credit ${at.en} is used up. Top it up or choose another service.`,
  }),
  AI_RATE_LIMITED: (_s, at) => ({
    de: `Das Limit ${at.de} ist gerade erreicht. Warte kurz und versuch es noch einmal.`,
    en: `You've hit the rate limit ${at.en}. Wait a moment and try again.`,
  }),
  AI_MODEL_UNAVAILABLE: (s, at) => ({
    de: `Dieses Modell gibt es ${at.de} nicht. Wähle in den Einstellungen ein anderes.`,
    en: `${s.en} doesn't offer this model. Pick another one in the settings.`,
  }),
  AI_OVERLOADED: (s) => ({
    de: `${s.de} ist gerade überlastet. Versuch es gleich noch einmal.`,
    en: `${s.en} is overloaded right now. Try again in a moment.`,
  }),
  AI_TIMEOUT: fixed({
    de: "Die KI hat zu lange nicht geantwortet. Deine Aufgabe bleibt erhalten – versuch es noch einmal.",
    en: "The AI didn't respond in time. Your task is kept – please try again.",
  }),
  AI_OFFLINE: fixed({
    de: "Tavik erreicht die KI gerade nicht. Prüfe deine Internetverbindung.",
    en: "Tavik can't reach the AI right now. Check your internet connection.",
  }),
  AI_LOCAL_UNREACHABLE: (s) => ({
    de: `${s.de} läuft gerade nicht auf diesem Computer. Starte es und versuch es noch einmal.`,
    en: `${s.en} isn't running on this computer. Start it and try again.`,
  }),
  AI_NETWORK: fixed({
    de: "Die sichere Netzwerkverbindung ist nicht verfügbar.",
    en: "The secure network connection is unavailable.",
  }),
  AI_REQUEST_INVALID: fixed({ de: "Die KI-Anfrage ist ungültig.", en: "The AI request is invalid." }),
  AI_REQUEST_TOO_LARGE: fixed({
    de: "Das ist für dieses Modell zu viel auf einmal. Wähle weniger Unterlagen aus oder ein Modell mit größerem Gedächtnis.",
    en: "That is too much at once for this model. Select fewer materials or a model with a larger context.",
  }),
  AI_REJECTED: (s) => ({
    de: `${s.de} hat die Anfrage nicht angenommen. Versuch es noch einmal oder wähle ein anderes Modell.`,
    en: `${s.en} didn't accept the request. Try again or choose another model.`,
  }),
  AI_FILTERED: fixed({
    de: "Die KI wollte diese Aufgabe nicht beantworten. Formuliere sie anders.",
    en: "The AI declined to answer this. Try phrasing it differently.",
  }),
  AI_INTERRUPTED: fixed({
    de: "Die Verbindung zur KI wurde unterbrochen. Versuch es noch einmal.",
    en: "The connection to the AI was interrupted. Please try again.",
  }),
  AI_TOO_LARGE: fixed({ de: "Die Antwort der KI war zu lang.", en: "The AI's answer was too long." }),
  AI_INVALID_RESPONSE: fixed({
    de: "Die KI hat eine ungültige Antwort geliefert. Versuch es noch einmal.",
    en: "The AI sent an invalid answer. Please try again.",
  }),
  AI_EMPTY: fixed({
    de: "Die KI hat keine Antwort geliefert. Versuch es noch einmal.",
    en: "The AI returned no answer. Please try again.",
  }),
  AI_FAILED: fixed({
    de: "Die KI konnte die Aufgabe nicht abschließen. Versuch es noch einmal.",
    en: "The AI couldn't finish the task. Please try again.",
  }),
  AI_CANCELLED: fixed({ de: "Abgebrochen.", en: "Canceled." }),
  TASK_RUNNING: fixed({
    de: "Tavik arbeitet schon an einer Aufgabe. Warte kurz oder brich sie ab.",
    en: "Tavik is already working on a task. Wait a moment or cancel it.",
  }),
  KEYCHAIN_UNAVAILABLE: fixed({
    de: "Der geschützte Schlüsselspeicher des Systems ist nicht verfügbar. Inhalte werden nicht unverschlüsselt gespeichert.",
    en: "The system's protected keychain is unavailable. Content is never stored unencrypted.",
  }),
  NATIVE_STATE: fixed({
    de: "Der native Zustand ist gerade nicht verfügbar.",
    en: "The native state is unavailable right now.",
  }),
  FILE_IO: fixed({
    de: "Die Datei konnte nicht sicher gelesen oder gespeichert werden. Prüfe Zugriffsrechte und freien Speicher.",
    en: "The file couldn't be read or saved safely. Check permissions and free disk space.",
  }),
  STORE_BUSY: fixed({
    de: "Ein anderes Programm verwendet gerade die Dateien von Tavik. Deine Arbeit ist noch nicht gespeichert; Tavik versucht es weiter.",
    en: "Another program is using Tavik's files. Your work isn't saved yet; Tavik keeps trying.",
  }),
  BROWSER_OPEN: fixed({
    de: "Der Systembrowser konnte nicht geöffnet werden.",
    en: "The system browser couldn't be opened.",
  }),
  TAVIK_CREDITS: fixed({
    de: "Deine KI-Credits für diesen Zeitraum sind aufgebraucht.",
    en: "Your AI credits for this period are used up.",
  }),
  TAVIK_UNAVAILABLE: fixed({
    de: "Tavik KI ist gerade nicht verfügbar. Versuch es später noch einmal. Bleibt das Problem bestehen, wende dich an den Support.",
    en: "Tavik AI is currently unavailable. Please try again later. If the problem persists, contact support.",
  }),
});

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

// The `code` of an error record, when the value has one that is a text.
export function errorCode(error: unknown): string | undefined {
  return isObject(error) && typeof error.code === "string" ? error.code : undefined;
}

// `providerLabel` is passed only for the failures of an AI run: the chosen provider's display name.
export function errorText(error: unknown, providerLabel?: string): string {
  const code = errorCode(error);
  const row = code !== undefined && Object.hasOwn(ERROR_TEXTS, code) ? ERROR_TEXTS[code] : undefined;
  if (row) {
    const service: LocalizedText = providerLabel
      ? { de: providerLabel, en: providerLabel }
      : { de: "Der KI-Dienst", en: "The AI service" };
    const atService: LocalizedText = providerLabel
      ? { de: `bei ${providerLabel}`, en: `with ${providerLabel}` }
      : { de: "beim KI-Dienst", en: "with the AI service" };
    return pickText(row(service, atService));
  }
  if (error instanceof Error) return error.message;
  if (isObject(error) && typeof error.message === "string" && error.message !== "") return error.message;
  if (typeof error === "string") return error;
  return pickText(GENERIC_FAILURE);
}
