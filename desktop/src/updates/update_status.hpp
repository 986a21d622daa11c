#pragma once
// The update status record and the inline updater_status command.

#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"
#include "tavik/error.hpp"

namespace tavik::updates {

inline constexpr ErrorKind UPDATE_DENIED{"UPDATE_DENIED", "Updates sind nur im Tavik-Arbeitsbereich verfügbar."};
inline constexpr ErrorKind UPDATE_BUSY{"UPDATE_BUSY", "Eine Update-Aktion läuft bereits."};
inline constexpr ErrorKind UPDATE_NOT_CONFIGURED{
    "UPDATE_NOT_CONFIGURED", "Für diese Tavik-Version ist noch kein signierter Update-Dienst konfiguriert."};
inline constexpr ErrorKind UPDATE_CHECK_TIMEOUT{"UPDATE_CHECK_TIMEOUT",
                                                "Die Update-Prüfung hat zu lange gedauert. Versuche es erneut."};
inline constexpr ErrorKind UPDATE_SIGNATURE_MISSING{"UPDATE_SIGNATURE_MISSING", "Dem Update fehlt eine gültige Signatur."};
inline constexpr ErrorKind UPDATE_NOT_CHECKED{"UPDATE_NOT_CHECKED", "Prüfe zuerst auf Updates."};
inline constexpr ErrorKind UPDATE_STALE{"UPDATE_STALE", "Prüfe erneut auf Updates, bevor du die Installation startest."};
inline constexpr ErrorKind UPDATE_SOURCE_DENIED{"UPDATE_SOURCE_DENIED",
                                                "Die Update-Datei stammt nicht vom konfigurierten Tavik-Release-Dienst."};
inline constexpr ErrorKind UPDATE_DOWNLOAD_TIMEOUT{"UPDATE_DOWNLOAD_TIMEOUT",
                                                   "Der Update-Download hat zu lange gedauert. Versuche es erneut."};
inline constexpr ErrorKind UPDATE_SIZE{"UPDATE_SIZE", "Die Update-Datei überschreitet die erlaubte Größe."};
inline constexpr ErrorKind UPDATE_SIZE_INVALID{"UPDATE_SIZE_INVALID", "Die Update-Datei hat keine gültige Größe."};
inline constexpr ErrorKind UPDATE_SIGNATURE_INVALID{
    "UPDATE_SIGNATURE_INVALID",
    "Die Signatur oder signierte Version des Updates ist ungültig. Tavik wurde nicht ersetzt."};
inline constexpr std::string_view kUpdateFailedMessage =
    "Die Update-Aktion konnte nicht abgeschlossen werden. Prüfe die Verbindung und versuche es erneut.";
inline constexpr ErrorKind UPDATE_CHECK_FAILED{"UPDATE_CHECK_FAILED", kUpdateFailedMessage};
inline constexpr ErrorKind UPDATE_DOWNLOAD_FAILED{"UPDATE_DOWNLOAD_FAILED", kUpdateFailedMessage};
inline constexpr ErrorKind UPDATE_INSTALL_FAILED{"UPDATE_INSTALL_FAILED", kUpdateFailedMessage};
// The new version is in place, but starting it failed: the user starts it by starting Tavik again.
inline constexpr ErrorKind UPDATE_RESTART_FAILED{
    "UPDATE_RESTART_FAILED",
    "Das Update ist installiert, aber Tavik konnte nicht neu starten. Starte Tavik neu, um die neue Version zu "
    "verwenden."};

struct UpdateStatus {
  std::string state;  // "not-configured", "ready", "up-to-date" or "available"
  std::string current_version;
  std::optional<std::string> update_id;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// Accepted only for the window labelled exactly "workspace".
Status require_workspace_for_updates(std::string_view label);
UpdateStatus new_update_status(std::string state);
// Keys in the record's order; absent members are left out.
std::string write_update_status_json(const UpdateStatus& status);

// updater_status on the given plug-in settings: never contacts the update service and never touches the update
// state.
CommandOutcome updater_status(std::string_view window_label, std::string_view plugins_json);

}  // namespace tavik::updates
