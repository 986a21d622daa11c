#pragma once
// The program's window icons: Tavik's icon at 16, 24, 32, 48, 64 and 256 pixels, embedded as PNG files and
// decoded to RGBA for the windows (and for the tray, which takes the PNG bytes).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavik::config {

struct RgbaIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows from the top, each row exactly width x 4 bytes
};

// The sizes embedded, smallest first.
std::span<const std::uint32_t> window_icon_sizes();

// The embedded PNG file of one size, or nothing for a size that is not embedded.
std::optional<std::span<const std::uint8_t>> window_icon_png(std::uint32_t size);

// Decodes a PNG file to RGBA; nothing when it is not a PNG file that decodes.
std::optional<RgbaIcon> decode_png_rgba(std::span<const std::uint8_t> png);

// The icon that windows without one of their own get: the picture for the large-icon size (a size of 0 or
// less means 32), taken from the embedded size that is at least that large, else the largest, scaled by the
// window system. Nothing when it cannot be decoded; that is not an error and nothing is reported.
std::optional<RgbaIcon> default_window_icon(int large_icon_size = 32);

// Every embedded size, decoded, for window systems that choose among several (a size that fails to decode is
// left out).
std::vector<RgbaIcon> window_icons();

}  // namespace tavik::config
