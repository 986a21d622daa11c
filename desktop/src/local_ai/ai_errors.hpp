/*
 * Defines constants that pair a code with a German sentence; only the case of an unreachable local
 * service is split into a code and a sentence ending. Some constants share a code and differ in
 * their text, so a caller that branches on the code cannot tell them apart. Changing a shared code
 * means changing it in each constant that uses it.
 */
#pragma once
// Error kinds of the AI assistant: requests, model calls and their streamed answers.

#include "tavik/error.hpp"

namespace tavik::local_ai::errors {

inline constexpr ErrorKind AI_REQUEST_INVALID{"AI_REQUEST_INVALID", "Die KI-Anfrage ist ungültig."};
// validate_agent_request gives this for the sums over a whole request. A single part over its own
// limit, such as a system message of 32,769 bytes, gives AI_REQUEST_INVALID instead.
inline constexpr ErrorKind AI_REQUEST_TOO_LARGE{"AI_REQUEST_TOO_LARGE",
                                                "Die Aufgabe ist für dieses Modell zu umfangreich geworden."};
// One code, two texts: broken data in general, and a broken tool call.
inline constexpr ErrorKind AI_INVALID_RESPONSE{"AI_INVALID_RESPONSE", "Die KI hat ungültige Daten geliefert."};
inline constexpr ErrorKind AI_INVALID_TOOL_CALL{"AI_INVALID_RESPONSE",
                                                "Die KI hat einen ungültigen Werkzeugaufruf geliefert."};
inline constexpr ErrorKind AI_FILTERED{"AI_FILTERED", "Die KI konnte diese Aufgabe nicht beantworten."};
inline constexpr ErrorKind AI_OVERLOADED{"AI_OVERLOADED",
                                         "Der KI-Dienst ist gerade überlastet. Versuch es gleich noch einmal."};
inline constexpr ErrorKind AI_RATE_LIMITED{
    "AI_RATE_LIMITED", "Das Limit des KI-Dienstes ist gerade erreicht. Versuch es gleich noch einmal."};
inline constexpr ErrorKind AI_FAILED{"AI_FAILED", "Die KI konnte die Aufgabe nicht abschließen."};
inline constexpr ErrorKind AI_MODEL_UNAVAILABLE{
    "AI_MODEL_UNAVAILABLE", "Dieses Modell gibt es bei dem Dienst nicht. Wähle in den Einstellungen ein anderes."};
// The code is AI_TOO_LARGE, shared with AI_RESPONSE_TOO_LARGE and AI_TEXT_TOO_LARGE; it differs
// from the names of all three constants.
inline constexpr ErrorKind AI_EVENT_TOO_LARGE{"AI_TOO_LARGE", "Ein Ereignis der KI ist zu groß."};


// Model calls
inline constexpr ErrorKind AI_NOT_CONFIGURED{"AI_NOT_CONFIGURED", "Taviks KI ist noch nicht verbunden."};
inline constexpr ErrorKind TASK_RUNNING{"TASK_RUNNING", "Tavik arbeitet schon an einer Aufgabe."};
inline constexpr ErrorKind AI_NETWORK{"AI_NETWORK", "Die sichere Netzwerkverbindung ist nicht verfügbar."};
inline constexpr ErrorKind AI_CANCELLED{"AI_CANCELLED", "Abgebrochen."};
inline constexpr ErrorKind AI_TIMEOUT{"AI_TIMEOUT", "Die KI hat zu lange nicht geantwortet."};
inline constexpr ErrorKind AI_INTERRUPTED{"AI_INTERRUPTED", "Die Verbindung zur KI wurde unterbrochen."};
inline constexpr ErrorKind AI_OFFLINE{"AI_OFFLINE", "Tavik erreicht die KI gerade nicht. Prüfe die Internetverbindung."};
inline constexpr std::string_view AI_LOCAL_UNREACHABLE_CODE = "AI_LOCAL_UNREACHABLE";
// Starts with a space and has no subject, so a name has to be put directly in front of it to
// complete the sentence.
inline constexpr std::string_view kLocalUnreachableSuffix = " läuft gerade nicht auf diesem Computer.";
inline constexpr ErrorKind AI_REJECTED{"AI_REJECTED", "Die KI hat die Anfrage nicht angenommen. Versuch es noch einmal."};
// For a key that was refused; AI_KEY_INVALID is for text that does not look like a key at all.
inline constexpr ErrorKind AI_KEY_REJECTED{"AI_KEY_REJECTED", "Der Schlüssel wurde abgelehnt. Prüfe ihn in den Einstellungen."};
inline constexpr ErrorKind AI_CREDITS{"AI_CREDITS", "Das Guthaben bei diesem KI-Dienst ist aufgebraucht."};
// Has a code of its own, apart from AI_CREDITS, unlike the rate limits below, which share one.
inline constexpr ErrorKind TAVIK_CREDITS{"TAVIK_CREDITS", "Deine KI-Credits für diesen Zeitraum sind aufgebraucht."};
// Carries the code of AI_RATE_LIMITED, so handling by code treats both alike and just the text
// names the service.
inline constexpr ErrorKind TAVIK_RATE_LIMITED{"AI_RATE_LIMITED",
                                              "Tavik KI ist gerade stark ausgelastet. Versuch es gleich noch einmal."};
inline constexpr ErrorKind TAVIK_UNAVAILABLE{"TAVIK_UNAVAILABLE",
                                             "Tavik KI ist gerade nicht erreichbar. Versuch es gleich noch einmal."};
inline constexpr ErrorKind AI_RESPONSE_TOO_LARGE{"AI_TOO_LARGE", "Die Antwort der KI ist zu groß."};
inline constexpr ErrorKind AI_TEXT_TOO_LARGE{"AI_TOO_LARGE", "Die Antwort der KI überschreitet die zulässige Länge."};
inline constexpr ErrorKind AI_EMPTY{"AI_EMPTY", "Die KI hat keine Antwort geliefert. Versuch es noch einmal."};

// Keys
inline constexpr ErrorKind AI_KEY_INVALID{"AI_KEY_INVALID", "Das sieht nicht wie ein gültiger Schlüssel aus."};
inline constexpr ErrorKind AI_KEY_NOT_NEEDED{"AI_KEY_NOT_NEEDED",
                                             "Dieser Dienst läuft auf deinem Computer und braucht keinen Schlüssel."};

}  // namespace tavik::local_ai::errors
