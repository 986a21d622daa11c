/*
 * Defines the constant pairs of code and German message that the file functions hand to fail or
 * reject, where the limits quoted in the messages must be kept in step with the constants that
 * enforce them.
 */
#pragma once
// Errors of file import and export (German messages; the web user interface has its own texts for the codes
// it knows).

#include "tavik/error.hpp"

namespace tavik::files {

// 25 MB stands for MAX_IMPORT_BYTES, 25 × 1048576 = 26214400.
inline constexpr ErrorKind FILE_SIZE{"FILE_SIZE", "Die Datei muss zwischen 1 Byte und 25 MB groß sein."};
inline constexpr ErrorKind FILE_COUNT{"FILE_COUNT", "Wähle höchstens 12 Dateien gleichzeitig."};
inline constexpr ErrorKind UNSUPPORTED_FILE{
    "UNSUPPORTED_FILE",
    "Unterstützt werden echte PDF-, DOCX-, XLSX-, CSV-, Markdown-, UTF-8-Text- und Bilddateien (PNG, JPEG, WebP)."};
// Shared by all failures of opening an origin token, so the reply does not tell which step refused
// it.
inline constexpr ErrorKind SOURCE_ORIGIN_INVALID{
    "SOURCE_ORIGIN_INVALID",
    "Die importierte Originalversion kann nicht sicher geprüft werden. Importiere die Originaldatei erneut."};
inline constexpr ErrorKind DROP_FILE_COUNT{"DROP_FILE_COUNT", "Ziehe 1 bis 12 Dateien auf Tavik."};
inline constexpr ErrorKind FILE_GRANT_REQUIRED{
    "FILE_GRANT_REQUIRED",
    "Diese Datei wurde nicht vom Betriebssystem an Tavik übergeben. Verwende die Dateiauswahl."};
inline constexpr ErrorKind EXPORT_NAME{"EXPORT_NAME", "Der Dateiname ist nicht gültig."};
inline constexpr ErrorKind EXPORT_FORMAT{"EXPORT_FORMAT", "Dieses Exportformat wird nicht unterstützt."};
inline constexpr ErrorKind EXPORT_SIZE{"EXPORT_SIZE", "Die Exportdatei muss zwischen 1 Byte und 64 MiB groß sein."};
// Raised before anything is written, which is why the message can promise an unchanged original.
inline constexpr ErrorKind SOURCE_CONFLICT{
    "SOURCE_CONFLICT",
    "Die Originaldatei stimmt nicht mehr mit der importierten Version überein oder kann nicht gelesen werden. "
    "Sie bleibt unverändert. Speichere das Ergebnis als neue Kopie oder importiere die aktuelle Originaldatei "
    "erneut."};

}  // namespace tavik::files
