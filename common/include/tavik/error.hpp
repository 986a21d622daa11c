#pragma once
// NativeError: the one record of every failure the native side reports.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tavik/result.hpp"

namespace tavik {

// A code and its fixed German message. Codes are constants of the program, never composed at run time.
struct ErrorKind {
  std::string_view code;
  std::string_view message;
};

struct NativeError {
  std::string_view code;  // refers to a program constant
  std::string message;

  bool operator==(const NativeError&) const = default;
};

template <class T>
using Result = Expected<T, NativeError>;
using Status = Expected<void, NativeError>;

NativeError new_native_error(std::string_view code, std::string_view message);
NativeError make_error(const ErrorKind& kind);
inline Unexpected<NativeError> fail(const ErrorKind& kind) { return {make_error(kind)}; }

// The serialised form: {"code": ..., "message": ...} in that order, non-ASCII letters as UTF-8.
nlohmann::ordered_json native_error_reply(const NativeError& error);
std::string native_error_json(const NativeError& error);
// The event name with the serialised form as JSON text, ready for sending.
struct EventPayload {
  std::string event;
  std::string json;
};
EventPayload native_error_event_payload(std::string_view event, const NativeError& error);
// "CODE: message"
std::string display_native_error(const NativeError& error);

namespace errors {
// Shell and permissions
inline constexpr ErrorKind NATIVE_STATE{"NATIVE_STATE", "Der native Zustand ist gerade nicht verfügbar."};
inline constexpr ErrorKind WINDOW_ACTION{"WINDOW_ACTION", "Das Fenster konnte nicht geöffnet oder positioniert werden."};
inline constexpr ErrorKind WIDGET_REGION_INVALID{"WIDGET_REGION_INVALID", "Der Interaktionsbereich des Widgets ist ungültig."};
inline constexpr ErrorKind WIDGET_REGION_FAILED{"WIDGET_REGION_FAILED", "Der native Interaktionsbereich konnte nicht aktualisiert werden."};
inline constexpr ErrorKind CONFIG_INVALID{"CONFIG_INVALID", "Der öffentliche Supabase-Schlüssel ist ungültig."};
inline constexpr ErrorKind PUBLIC_KEY_REQUIRED{"PUBLIC_KEY_REQUIRED", "Verwende ausschließlich einen öffentlichen Supabase-Publishable- oder Anon-Schlüssel."};
inline constexpr ErrorKind HTTPS_REQUIRED{"HTTPS_REQUIRED", "Konfiguriere eine öffentliche HTTPS-Adresse ohne Zugangsdaten, Query oder Fragment."};
inline constexpr ErrorKind SHORTCUT_INVALID{"SHORTCUT_INVALID", "Der Shortcut ist nicht gültig."};
inline constexpr ErrorKind SHORTCUT_UNAVAILABLE{"SHORTCUT_UNAVAILABLE", "Der Shortcut ist bereits belegt."};
inline constexpr ErrorKind SHORTCUT_STARTUP_UNAVAILABLE{"SHORTCUT_STARTUP_UNAVAILABLE", "Der Shortcut wird bereits verwendet. Wähle in den Einstellungen einen anderen."};
inline constexpr ErrorKind AVATAR_STATE_DENIED{"AVATAR_STATE_DENIED", "Diese Aktion ist nur im Arbeitsbereich verfügbar."};
inline constexpr ErrorKind AVATAR_STATE_INVALID{"AVATAR_STATE_INVALID", "Der Avatar-Status ist ungültig."};
inline constexpr ErrorKind AVATAR_STATE_FAILED{"AVATAR_STATE_FAILED", "Der Avatar-Status konnte nicht übertragen werden."};
inline constexpr ErrorKind SOURCE_INVALID{"SOURCE_INVALID", "Diese Quelle ist nicht gültig."};
inline constexpr ErrorKind PANEL_INVALID{"PANEL_INVALID", "Dieser Arbeitsbereich ist nicht freigegeben."};
inline constexpr ErrorKind BROWSER_OPEN{"BROWSER_OPEN", "Der Systembrowser konnte nicht geöffnet werden."};
inline constexpr ErrorKind AUTOSTART_FAILED{"AUTOSTART_FAILED", "Der Autostart konnte nicht geändert werden."};
inline constexpr ErrorKind LOG_FOLDER_DENIED{"LOG_FOLDER_DENIED", "Protokolle sind nur im Arbeitsbereich verfügbar."};
inline constexpr ErrorKind LOG_FOLDER_UNAVAILABLE{"LOG_FOLDER_UNAVAILABLE", "Der Protokollordner ist nicht verfügbar."};
inline constexpr ErrorKind LOG_FOLDER_OPEN_FAILED{"LOG_FOLDER_OPEN_FAILED", "Der Protokollordner konnte nicht geöffnet werden."};
inline constexpr ErrorKind WINDOW_DROP_EXPIRED{"WINDOW_DROP_EXPIRED", "Der Fenster-Drop ist abgelaufen. Ziehe das Fenster erneut zu Tavik oder nutze die Fensteraufnahme."};

// Secure store and files
inline constexpr ErrorKind KEYCHAIN_UNAVAILABLE{"KEYCHAIN_UNAVAILABLE", "Der geschützte System-Schlüsselspeicher ist nicht verfügbar. Inhalte werden nicht unverschlüsselt gespeichert."};
inline constexpr ErrorKind STORE_ENCRYPT{"STORE_ENCRYPT", "Der Entwurf konnte nicht verschlüsselt werden."};
inline constexpr ErrorKind STORE_INVALID{"STORE_INVALID", "Der gespeicherte Entwurf ist beschädigt oder hat ein unbekanntes Format."};
inline constexpr ErrorKind STORE_AUTHENTICATION{"STORE_AUTHENTICATION", "Der Entwurf konnte nicht authentifiziert werden. Die Originaldatei bleibt erhalten."};
inline constexpr ErrorKind FILE_IO{"FILE_IO", "Die Datei konnte nicht sicher gelesen oder gespeichert werden. Prüfe Zugriffsrechte und freien Speicher."};

// Browser bridge
inline constexpr ErrorKind BROWSER_CAPTURE_INVALID{"BROWSER_CAPTURE_INVALID", "Der Browser-Kontext ist ungültig oder zu groß."};
inline constexpr ErrorKind BRIDGE_BIND{"BRIDGE_BIND", "Die lokale Browser-Verbindung konnte nicht geöffnet werden."};
// The system does not tell who owns a loopback connection (no socket diagnostics): no peer can be checked.
inline constexpr ErrorKind BRIDGE_PEER_CHECK{"BRIDGE_PEER_CHECK", "Die lokale Browser-Verbindung bleibt geschlossen: Das System gibt nicht an, welchem Benutzer eine Verbindung gehört (die Socket-Diagnose des Kernels fehlt)."};
inline constexpr ErrorKind EXTENSION_DENIED{"EXTENSION_DENIED", "Diese Erweiterung ist nicht für Tavik freigegeben."};
inline constexpr ErrorKind APP_NOT_RUNNING{"APP_NOT_RUNNING", "Öffne Tavik, bevor du Browser-Inhalte sendest."};
// Tavik's port is there, but no connection to it was accepted within the host's connect time.
inline constexpr ErrorKind APP_BUSY{"APP_BUSY", "Tavik ist gerade ausgelastet. Sende die Browser-Inhalte gleich noch einmal."};
}  // namespace errors

}  // namespace tavik
