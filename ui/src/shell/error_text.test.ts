import { afterEach, describe, expect, it } from "vitest";

import { errorCode, errorText } from "./error_text";
import { setLanguage } from "./language";

afterEach(() => setLanguage("de"));

describe("errorText", () => {
  const rejected = { code: "AI_KEY_REJECTED", message: "Der Schlüssel wurde abgelehnt." };
  const fileSize = { code: "FILE_SIZE", message: "Die Datei muss zwischen 1 Byte und 25 MB groß sein." };

  it.each([
    // [error, provider label, German, English]
    [rejected, "Mistral AI", "Mistral AI hat den Schlüssel abgelehnt. Prüfe ihn in den Einstellungen.", "Mistral AI rejected the key. Check it in the settings."],
    [rejected, undefined, "Der KI-Dienst hat den Schlüssel abgelehnt. Prüfe ihn in den Einstellungen.", "The AI service rejected the key. Check it in the settings."],
    [{ code: "AI_CREDITS", message: "x" }, "Groq", "Das Guthaben bei Groq ist aufgebraucht. Lade es auf oder wähle einen anderen Dienst.", "Your credit with Groq is used up. Top it up or choose another service."],
    [{ code: "AI_RATE_LIMITED", message: "x" }, undefined, "Das Limit beim KI-Dienst ist gerade erreicht. Warte kurz und versuch es noch einmal.", "You've hit the rate limit with the AI service. Wait a moment and try again."],
    [{ code: "AI_MODEL_UNAVAILABLE", message: "x" }, "Ollama", "Dieses Modell gibt es bei Ollama nicht. Wähle in den Einstellungen ein anderes.", "Ollama doesn't offer this model. Pick another one in the settings."],
    [{ code: "KEYCHAIN_UNAVAILABLE", message: "x" }, undefined, "Der geschützte Schlüsselspeicher des Systems ist nicht verfügbar. Inhalte werden nicht unverschlüsselt gespeichert.", "The system's protected keychain is unavailable. Content is never stored unencrypted."],
    [{ code: "AI_CANCELLED", message: "" }, undefined, "Abgebrochen.", "Canceled."],
    // Codes outside the table keep their German message in both languages.
    [fileSize, undefined, fileSize.message, fileSize.message],
    [{ code: "TO_STRING", message: "Eigene Meldung" }, undefined, "Eigene Meldung", "Eigene Meldung"],
    [new Error("Kaputt"), undefined, "Kaputt", "Kaputt"],
    [new Error(""), undefined, "", ""],
    ["Nur sichere HTTPS-Links sind erlaubt.", undefined, "Nur sichere HTTPS-Links sind erlaubt.", "Nur sichere HTTPS-Links sind erlaubt."],
    [{ code: "FILE_SIZE", message: "" }, undefined, "Die Aktion konnte nicht abgeschlossen werden.", "The action couldn't be completed."],
    [42, undefined, "Die Aktion konnte nicht abgeschlossen werden.", "The action couldn't be completed."],
    [null, undefined, "Die Aktion konnte nicht abgeschlossen werden.", "The action couldn't be completed."],
    [{ message: 7 }, undefined, "Die Aktion konnte nicht abgeschlossen werden.", "The action couldn't be completed."],
  ] as const)("%j (label %s)", (error, label, de, en) => {
    setLanguage("de");
    expect(errorText(error, label)).toBe(de);
    setLanguage("en");
    expect(errorText(error, label)).toBe(en);
  });

  it("reads a code only when it is a text", () => {
    expect([errorCode({ code: "FILE_IO" }), errorCode({ code: 5 }), errorCode("FILE_IO"), errorCode(undefined)]).toEqual([
      "FILE_IO",
      undefined,
      undefined,
      undefined,
    ]);
  });
});
