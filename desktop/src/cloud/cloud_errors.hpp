/*
 * Pairs the stable codes of the cloud client's failures with the German sentences shown for them.
 * The kinds are compile-time constants shared by the cloud sources, which return them through
 * fail() or, for a command, wrap them with make_error. Several kinds share one sentence, so code
 * that has to tell causes apart must compare the code and not the message.
 */
#pragma once
// Error kinds of the cloud client: route and header policy, the request relay, the configuration bootstrap,
// server tasks and their event stream.

#include "tavik/error.hpp"

namespace tavik::cloud::errors {

// Routes and headers
inline constexpr ErrorKind SERVICE_DENIED{"SERVICE_DENIED", "Dieser Dienst ist nicht freigegeben."};
inline constexpr ErrorKind NOT_CONFIGURED{"NOT_CONFIGURED", "Der Cloud-Dienst ist noch nicht eingerichtet."};
inline constexpr ErrorKind PATH_DENIED{"PATH_DENIED", "Dieser Cloud-Pfad ist nicht freigegeben."};
// Also returned by cloud_request when a method has no counterpart in the HTTP client.
inline constexpr ErrorKind ROUTE_DENIED{"ROUTE_DENIED", "Diese Cloud-Aktion ist nicht freigegeben."};
// The sentence asks the user to reload the configuration, so it fits only a request whose expected
// origin differs from the configured one.
inline constexpr ErrorKind NATIVE_ORIGIN_MISMATCH{
    "NATIVE_ORIGIN_MISMATCH",
    "Die Cloud-Adresse wurde in einem anderen Fenster geändert. Lade die aktuelle Konfiguration vor dieser Anfrage."};
inline constexpr ErrorKind HEADER_DENIED{"HEADER_DENIED", "Ein Anfrage-Header ist nicht freigegeben."};

// The relay
inline constexpr ErrorKind REQUEST_SIZE{"REQUEST_SIZE", "Die Anfrage überschreitet 2 MB."};
// Returned when the HTTP client cannot be created, thus before any request goes out.
inline constexpr ErrorKind NETWORK_SETUP{"NETWORK_SETUP", "Die sichere Netzwerkverbindung ist nicht verfügbar."};
// Covers a failed send as well as a body that breaks off while being read, in the relay and in the
// bootstrap. The sentence names both interruption and time limit because the callers do not tell
// them apart.
inline constexpr ErrorKind NETWORK_ERROR{"NETWORK_ERROR",
                                         "Die sichere Cloud-Verbindung ist unterbrochen oder hat das Zeitlimit erreicht."};
// The limit is written into the sentence as text, so a change of the constant behind it needs a
// change here too.
inline constexpr ErrorKind RESPONSE_SIZE{"RESPONSE_SIZE", "Die Cloud-Antwort überschreitet 4 MiB."};
// Takes the place of RESPONSE_SIZE for GET /v1/account/export on the "api" service, which has a
// limit of its own.
inline constexpr ErrorKind ACCOUNT_EXPORT_SIZE{"ACCOUNT_EXPORT_SIZE",
                                               "Der Account-Export überschreitet 10.000.000 Bytes."};
// The body did not hold valid UTF-8 and so cannot be passed on as a JSON string.
inline constexpr ErrorKind RESPONSE_FORMAT{"RESPONSE_FORMAT", "Die Cloud-Antwort enthält ungültigen Text."};

// The bootstrap
inline constexpr ErrorKind BOOTSTRAP_DENIED{"BOOTSTRAP_DENIED",
                                            "Die Cloud-Einrichtung ist nur im Arbeitsbereich verfügbar."};
// Any path other than "/" leads here, for example an address ending in "/app".
inline constexpr ErrorKind BOOTSTRAP_ORIGIN_REQUIRED{"BOOTSTRAP_ORIGIN_REQUIRED",
                                                     "Gib die öffentliche Cloud-Adresse ohne zusätzlichen Pfad ein."};
// Stands for every status from 300 to 399.
inline constexpr ErrorKind BOOTSTRAP_REDIRECT{
    "BOOTSTRAP_REDIRECT", "Die Cloud-Adresse darf die Einrichtung nicht an einen anderen Ort umleiten."};
// Also used when the content type is missing or is not a plain header value.
inline constexpr ErrorKind BOOTSTRAP_CONTENT_TYPE{"BOOTSTRAP_CONTENT_TYPE",
                                                  "Die Cloud-Einrichtung erwartet eine JSON-Antwort."};
// 32 KiB is the 32768 bytes of MAX_BOOTSTRAP_BYTES; the announced length and the bytes actually
// read are both held against it.
inline constexpr ErrorKind BOOTSTRAP_SIZE{"BOOTSTRAP_SIZE", "Die Cloud-Einrichtung überschreitet 32 KiB."};
// Checked before the JSON, so a body with broken UTF-8 gets this kind and not
// BOOTSTRAP_JSON_INVALID.
inline constexpr ErrorKind BOOTSTRAP_TEXT_INVALID{"BOOTSTRAP_TEXT_INVALID",
                                                  "Die Cloud-Einrichtung enthält ungültigen Text."};
inline constexpr ErrorKind BOOTSTRAP_JSON_INVALID{"BOOTSTRAP_JSON_INVALID",
                                                  "Die Cloud-Einrichtung enthält ungültiges JSON."};

// Tasks
inline constexpr ErrorKind TASK_INVALID{"TASK_INVALID", "Die Aufgabe enthält ungültige Daten."};
inline constexpr ErrorKind TASK_LIMIT{"TASK_LIMIT", "Die Aufgabe überschreitet den zulässigen Kontextumfang."};
inline constexpr ErrorKind AUTH_REQUIRED{"AUTH_REQUIRED", "Melde dich für Cloud-KI an."};
// Same sentence as SESSION_TOKEN_INVALID, since the user's remedy is the same; only the code keeps
// the two causes apart.
inline constexpr ErrorKind SESSION_UNREADABLE{"SESSION_UNREADABLE", "Melde dich erneut an."};
inline constexpr ErrorKind SESSION_TOKEN_INVALID{"SESSION_TOKEN_INVALID", "Melde dich erneut an."};
// One kind for two situations, as the sentence says: other tasks are running, or this very request
// was already started.
inline constexpr ErrorKind TASK_RUNNING{"TASK_RUNNING",
                                        "Es laufen bereits Aufgaben oder diese Anfrage wurde schon gestartet."};
inline constexpr ErrorKind TASK_REQUEST_ID_INVALID{"TASK_REQUEST_ID_INVALID", "Ungültige Aufgaben-ID."};
inline constexpr ErrorKind TASK_SERVER_ID_INVALID{"TASK_SERVER_ID_INVALID", "Die Server-Aufgaben-ID ist ungültig."};
inline constexpr ErrorKind TASK_ID_MISMATCH{"TASK_ID_MISMATCH",
                                            "Die Server-Aufgaben-ID stimmt nicht mit dieser Anfrage überein."};
// Both cancel kinds state that the local side has been cancelled, so they may be returned only
// after that has happened. This one is for the time before the first server event, the next for a
// server that has not confirmed.
inline constexpr ErrorKind CANCEL_LOCAL_ONLY{
    "CANCEL_LOCAL_ONLY",
    "Die lokale Anfrage ist abgebrochen; vor dem ersten Server-Ereignis ist kein Server-Abbruch bestätigt."};
inline constexpr ErrorKind CANCEL_NOT_CONFIRMED{
    "CANCEL_NOT_CONFIRMED", "Die lokale Aufgabe wurde abgebrochen; der Server hat den Abbruch noch nicht bestätigt."};
inline constexpr ErrorKind ABORTED{"ABORTED", "Aufgabe abgebrochen."};

// The task event stream
inline constexpr std::string_view kTaskStartFailed =
    "Die Aufgabe konnte nicht gestartet werden. Prüfe Anmeldung, Konfiguration und Kontingent.";
// The three kinds share one sentence that names sign-in, configuration and quota together; the
// code alone tells which cause it was.
inline constexpr ErrorKind AUTH_REJECTED{"AUTH_REJECTED", kTaskStartFailed};
inline constexpr ErrorKind LIMIT_REACHED{"LIMIT_REACHED", kTaskStartFailed};
inline constexpr ErrorKind API_ERROR{"API_ERROR", kTaskStartFailed};
inline constexpr ErrorKind STREAM_MISSING{"STREAM_MISSING", "Der Dienst hat keinen Aufgaben-Stream geliefert."};
inline constexpr ErrorKind STREAM_SIZE{"STREAM_SIZE", "Der Aufgaben-Stream überschreitet das Größenlimit."};
inline constexpr ErrorKind STREAM_TEXT_INVALID{"STREAM_TEXT_INVALID", "Ungültiger Text im Aufgaben-Stream."};
inline constexpr ErrorKind STREAM_FORMAT{"STREAM_FORMAT", "Ungültiges Aufgabenereignis."};
inline constexpr ErrorKind STREAM_EVENT{"STREAM_EVENT", "Unbekanntes Aufgabenereignis."};
// The sentence promises that the text received so far is kept, so code that reports this kind must
// not discard it.
inline constexpr ErrorKind STREAM_INCOMPLETE{
    "STREAM_INCOMPLETE", "Die Verbindung endete vor Abschluss. Der bisherige Text bleibt erhalten."};
inline constexpr ErrorKind TASK_CURSOR_INVALID{"TASK_CURSOR_INVALID", "Der Wiederaufnahme-Punkt ist ungültig."};
inline constexpr ErrorKind TASK_SEQUENCE_INVALID{"TASK_SEQUENCE_INVALID", "Die Ereignisnummer ist ungültig."};

}  // namespace tavik::cloud::errors
