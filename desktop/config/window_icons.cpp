/*
 * Finds embedded PNG files by pixel size and decodes them with libpng's simplified API.
 * default_window_icon picks one size and window_icons walks through them all; both go through
 * window_icon_png and decode_png_rgba.
 */
#include "config/window_icons.hpp"

#include <array>
#include <cstring>

#include <png.h>

#include "window_icon_data.hpp"

namespace tavik::config {

namespace {

// Must stay ascending and in the order of kWindowIconPngs, as the index links the two; the
// static_assert compares only the counts.
constexpr std::array<std::uint32_t, 6> kSizes = {16, 24, 32, 48, 64, 256};
static_assert(kSizes.size() == std::size(detail::kWindowIconPngs));

}  // namespace

std::span<const std::uint32_t> window_icon_sizes() { return kSizes; }

std::optional<std::span<const std::uint8_t>> window_icon_png(std::uint32_t size) {
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    if (kSizes[i] == size) return detail::kWindowIconPngs[i];
  }
  return std::nullopt;
}

std::optional<RgbaIcon> decode_png_rgba(std::span<const std::uint8_t> png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it: 16 x 16 gives 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  // Icons are small; refuse anything absurd before allocating.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    png_image_free(&image);
    return std::nullopt;
  }
  RgbaIcon icon;
  icon.width = image.width;
  icon.height = image.height;
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 means tightly packed rows. On success this call releases the image itself.
  if (png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return icon;
}

std::optional<RgbaIcon> default_window_icon(int large_icon_size) {
  const auto wanted = static_cast<std::uint32_t>(large_icon_size <= 0 ? 32 : large_icon_size);
  std::uint32_t chosen = kSizes.back();
  // The first fit wins: 40 gives 48, while 300 keeps 256.
  for (const auto size : kSizes) {
    if (size >= wanted) {
      chosen = size;
      break;
    }
  }
  const auto png = window_icon_png(chosen);
  return png ? decode_png_rgba(*png) : std::nullopt;
}

std::vector<RgbaIcon> window_icons() {
  std::vector<RgbaIcon> icons;
  for (const auto size : kSizes) {
    if (auto icon = decode_png_rgba(*window_icon_png(size))) icons.push_back(std::move(*icon));
  }
  return icons;
}

}  // namespace tavik::config
