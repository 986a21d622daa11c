#pragma once
// Error kinds of the AI assistant: requests, model calls and their streamed answers.

#include "tavik/error.hpp"

namespace tavik::local_ai::errors {

inline constexpr ErrorKind AI_REQUEST_INVALID{"AI_REQUEST_INVALID", "Die KI-Anfrage ist ungültig."};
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
inline constexpr ErrorKind AI_EVENT_TOO_LARGE{"AI_TOO_LARGE", "Ein Ereignis der KI ist zu groß."};

}  // namespace tavik::local_ai::errors
