// The embedded window icons and the package icons beside them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/app_config.hpp"
#include "config/window_icons.hpp"

namespace tavik::config {
namespace {

// Checks that the embedded window icons decode, that a requested size picks a fitting icon, and
// that the package icon files begin with the right signatures. Pixels are read through alpha_at,
// which relies on gapless rows of four bytes per pixel with alpha last: in an icon 16 wide, the
// pixel at 8, 8 has its alpha at (8 * 16 + 8) * 4 + 3 = 547. The buffer size is therefore asserted
// before a pixel is read.
std::uint8_t alpha_at(const RgbaIcon& icon, std::uint32_t x, std::uint32_t y) {
  return icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4 + 3];
}

TEST(WindowIcons, EverySizeDecodesToRgbaWithTransparentCorners) {
  const auto icons = window_icons();
  ASSERT_EQ(icons.size(), 6u);
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const auto& icon = icons[i];
    EXPECT_EQ(icon.width, window_icon_sizes()[i]);
    EXPECT_EQ(icon.height, icon.width);
    ASSERT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
    EXPECT_EQ(alpha_at(icon, 0, 0), 0) << icon.width;
    EXPECT_EQ(alpha_at(icon, icon.width / 2, icon.height / 2), 255) << icon.width;
  }
}

TEST(WindowIcons, DefaultIconFollowsTheLargeIconSize) {
  struct Case {
    int asked;
    std::uint32_t width;
  };
  // Zero and negative sizes fall back to 32. Otherwise the next size up is taken, 40 giving 48,
  // and above the largest icon the largest, 1000 giving 256.
  for (const auto& c : std::initializer_list<Case>{{0, 32}, {-5, 32}, {32, 32}, {40, 48}, {16, 16}, {1000, 256}}) {
    const auto icon = default_window_icon(c.asked);
    ASSERT_TRUE(icon) << c.asked;
    EXPECT_EQ(icon->width, c.width) << c.asked;
  }
}

TEST(WindowIcons, DamagedPngGivesNoIcon) {
  const auto png = window_icon_png(32);
  ASSERT_TRUE(png);
  // The first half keeps its PNG signature, so the refusal has to come from the missing data.
  std::vector<std::uint8_t> cut(png->begin(), png->begin() + static_cast<std::ptrdiff_t>(png->size() / 2));
  EXPECT_FALSE(decode_png_rgba(cut));
  const std::vector<std::uint8_t> garbage = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_FALSE(decode_png_rgba(garbage));
  EXPECT_FALSE(decode_png_rgba({}));
  // An exact size is needed here; 100 is not rounded up as in default_window_icon.
  EXPECT_FALSE(window_icon_png(100));
}

TEST(PackageIcons, TheFiveFilesExistInTheirFormats) {
  const std::filesystem::path desktop = TAVIK_DESKTOP_DIR;
  for (const auto name : kPackageIcons) {
    std::ifstream in(desktop / name, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to the bytes really read, so a missing file leaves nothing and fails the length check.
    head.resize(static_cast<std::size_t>(in.gcount()));
    ASSERT_GT(head.size(), 8u) << name;
    std::string_view magic = "icns";
    std::size_t at = 0;
    if (name.ends_with(".png")) {
      magic = "PNG";
      // A PNG starts with the byte 0x89, and its letters follow at index 1.
      at = 1;
    } else if (name.ends_with(".ico")) {
      // The length is given because the signature starts with a NUL, which would otherwise end the
      // literal at once.
      magic = std::string_view("\0\0\1\0", 4);
    }
    EXPECT_EQ(head.substr(at, magic.size()), magic) << name;
  }
}

}  // namespace
}  // namespace tavik::config
