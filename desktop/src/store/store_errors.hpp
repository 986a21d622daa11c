#pragma once
// The error kinds of the store files, the session and the workspace file (the key and envelope errors and
// FILE_IO are shared and live in tavik/error.hpp).

#include "tavik/error.hpp"

namespace tavik::store_errors {

inline constexpr ErrorKind STORE_SIZE{"STORE_SIZE", "Der gespeicherte Entwurf ist zu groß."};
inline constexpr ErrorKind STORE_DATA_INVALID{"STORE_DATA_INVALID", "Der gespeicherte Entwurf enthält ungültige Daten."};
inline constexpr ErrorKind SESSION_INVALID{"SESSION_INVALID", "Die Sitzungsdaten sind ungültig."};
inline constexpr ErrorKind SESSION_ORIGIN_MISMATCH{"SESSION_ORIGIN_MISMATCH",
                                                   "Die Sitzung gehört nicht zur aktuell konfigurierten Supabase-Adresse."};
inline constexpr ErrorKind WORKSPACE_INVALID{"WORKSPACE_INVALID", "Der Entwurf ist ungültig oder überschreitet 64 MB."};
inline constexpr ErrorKind WORKSPACE_CONFLICT{
    "WORKSPACE_CONFLICT",
    "Der Entwurf wurde in einem anderen Tavik-Fenster geändert. Lade den aktuellen Stand, bevor du erneut speicherst."};

// The lock beside the store files stayed held by another program (a sync or backup tool of the user's can hold
// it) for longer than a save waits: nothing is wrong with the files or their rights, and the same save will
// land once it is let go.
inline constexpr ErrorKind STORE_BUSY{
    "STORE_BUSY",
    "Ein anderes Programm verwendet gerade die Dateien von Tavik. Die Änderung ist noch nicht gespeichert."};

}  // namespace tavik::store_errors
