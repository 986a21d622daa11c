#pragma once
// Reads a PNG file back with libpng's own reader: the header fields, the chunk names in file order, and the
// pixels as RGBA.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavik::testing {

struct DecodedPng {
  bool ok = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = -1;
  int bit_depth = -1;
  int interlace = -1;
  std::vector<std::string> chunks;
  std::vector<std::uint8_t> rgba;
};

inline DecodedPng decode_png(const std::vector<std::uint8_t>& bytes) {
  DecodedPng out;
  // The chunk names, walked by hand from the signature on.
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    out.chunks.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    at += 12 + std::size_t{length};
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return out;
  out.width = image.width;
  out.height = image.height;
  // The header fields straight from IHDR.
  if (bytes.size() >= 29) {
    out.bit_depth = bytes[24];
    out.color_type = bytes[25];
    out.interlace = bytes[28];
  }
  out.ok = true;
  return out;
}

}  // namespace tavik::testing
