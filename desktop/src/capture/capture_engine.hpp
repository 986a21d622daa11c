#pragma once
// The capture engine: one picture of another program's window, read through X Composite, turned into 8-bit
// opaque RGBA and encoded as a PNG file in memory. Synchronous and blocking: it runs on a blocking thread with
// a display connection of that thread's own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tavik/error.hpp"
#include "tavik/platform/foreign_windows.hpp"
#include "tavik/time.hpp"

namespace tavik::capture {

inline constexpr std::uint64_t CAPTURE_MAX_PIXELS = 16777216;
inline constexpr auto CAPTURE_FRAME_TIMEOUT = std::chrono::seconds(5);
inline constexpr auto CAPTURE_POLL_INTERVAL = std::chrono::milliseconds(15);

namespace errors {
inline constexpr ErrorKind CAPTURE_SIZE{"CAPTURE_SIZE", "Der Fensterausschnitt ist leer oder größer als 16 Megapixel."};
inline constexpr ErrorKind CAPTURE_TIMEOUT{"CAPTURE_TIMEOUT", "Das Fenster hat kein sichtbares Bild geliefert. Prüfe, ob es minimiert oder geschützt ist."};
inline constexpr ErrorKind CAPTURE_FILE_SIZE{"CAPTURE_FILE_SIZE", "Die Bilddatei überschreitet 25 MB."};
inline constexpr ErrorKind CAPTURE_FAILED{"CAPTURE_FAILED", "Dieses Fenster kann nicht aufgenommen werden. Es ist möglicherweise geschützt, minimiert oder die Freigabe fehlt. Füge eine Datei oder Text hinzu."};
inline constexpr ErrorKind CAPTURE_UNSUPPORTED{"CAPTURE_UNSUPPORTED", "Die Fensteraufnahme wird von diesem System nicht unterstützt."};
}  // namespace errors

struct CaptureRecord {
  std::string name;
  std::vector<std::uint8_t> bytes;  // the PNG file
  std::string captured_at;
  std::string scope = "snapshot";
  std::string mime = "image/png";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The engine's clocks; tests run the wait for a shown window without sleeping.
struct CaptureClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
  std::function<SystemTime()> wall = [] { return std::chrono::system_clock::now(); };
};

// {"name","bytes","capturedAt","scope","width","height","mime"} in this order, bytes as padded Base64; null
// without a record.
std::string capture_record_to_json(const std::optional<CaptureRecord>& record);

// The window's title; when it cannot be read, "Window capture" with English native texts, else
// "Fensteraufnahme". An empty title stays empty.
std::string capture_display_name(const std::optional<std::string>& title);

// RFC 3339 UTC with the fraction of a second trimmed of trailing zeros (none on a whole second).
std::string capture_time_text(SystemTime time);

// The server's pixels as RGBA rows of width x 4 bytes, each pixel opaque. Empty when the picture does not hold
// width x height pixels of its stride.
std::vector<std::uint8_t> pixels_to_rgba(const platform::WindowPixels& pixels);

// PNG: RGBA, 8 bits, not interlaced, no optional chunks, zlib level 6, filters chosen per row among Sub, Up,
// Average and Paeth. CAPTURE_FILE_SIZE beyond `max_bytes`, CAPTURE_FAILED when the encoder fails.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, std::uint64_t max_bytes);

// One picture of the window: the size check first (CAPTURE_SIZE), a window not shown yet is polled every
// 15 ms for 5 s (CAPTURE_TIMEOUT), then the grab, the conversion and the PNG (CAPTURE_FILE_SIZE beyond 25 MiB).
// A window that vanishes on the way, or any refused step, is CAPTURE_FAILED. `still_target`, when given, is
// asked once more just before the grab whether the id still names the window meant (an id can be reused for
// another window meanwhile); false is CAPTURE_FAILED and nothing is grabbed.
Result<CaptureRecord> capture_item_to_png(platform::ForeignWindows& windows, platform::ForeignWindow window,
                                          const CaptureClock& clock = {},
                                          const std::function<bool()>& still_target = {});

}  // namespace tavik::capture
