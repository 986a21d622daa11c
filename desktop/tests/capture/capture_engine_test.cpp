// The capture engine: pixels to PNG, the size and wait rules, and the record's JSON.

#include <gtest/gtest.h>

#include <memory>

#include "capture/capture_engine.hpp"
#include "fake_foreign_windows.hpp"
#include "png_reader.hpp"
#include "tavik/base64.hpp"
#include "tavik/json.hpp"
#include "tavik/language.hpp"

namespace tavik::capture {
namespace {

using platform::FakeForeignWindows;
using platform::WindowPixels;
using std::chrono::milliseconds;

// A steady clock that only moves when the engine sleeps.
struct SteppedClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> at =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + std::chrono::hours(1));
  std::shared_ptr<int> sleeps = std::make_shared<int>(0);
  CaptureClock clock() const {
    CaptureClock c;
    c.now = [at = at] { return *at; };
    c.sleep = [at = at, sleeps = sleeps](milliseconds d) {
      *at += d;
      ++*sleeps;
    };
    c.wall = [] { return SystemTime{} + std::chrono::seconds(1767323045); };  // 2026-01-02T03:04:05Z
    return c;
  }
};

// Blue-green-red-X pixels, four bytes each, rows padded to `stride`.
WindowPixels bgrx(std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
  WindowPixels p;
  p.width = width;
  p.height = height;
  p.stride = stride;
  p.data.assign(std::size_t{stride} * height, 0xEE);  // the padding must never show
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = &p.data[y * stride + x * 4];
      px[0] = static_cast<std::uint8_t>(x * 16);  // blue
      px[1] = static_cast<std::uint8_t>(y * 16);  // green
      px[2] = static_cast<std::uint8_t>(x + y);   // red
      px[3] = 0x00;
    }
  }
  return p;
}

FakeForeignWindows::Window shown_window(platform::ScreenRect rect, std::optional<WindowPixels> pixels) {
  FakeForeignWindows::Window w;
  w.facts = {true, false, true, 4242, 77};
  w.rect = rect;
  w.title = "Notizen — Editor";
  w.pixels = std::move(pixels);
  return w;
}

TEST(CapturePixels, ServerLayoutsBecomeOpaqueRgbaWithoutRowPadding) {
  struct Case {
    const char* what;
    WindowPixels pixels;
    std::vector<std::uint8_t> rgba;
  };
  WindowPixels padded;
  padded.width = 1;
  padded.height = 2;
  padded.stride = 8;
  padded.data = {0x10, 0x20, 0x30, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE, 0xEE, 0xEE};
  WindowPixels rgb565;  // 16 bits: red 5, green 6, blue 5, least significant byte first
  rgb565.width = 2;
  rgb565.height = 1;
  rgb565.stride = 4;
  rgb565.bits_per_pixel = 16;
  rgb565.red_mask = 0xF800;
  rgb565.green_mask = 0x07E0;
  rgb565.blue_mask = 0x001F;
  rgb565.data = {0x00, 0xF8, 0x1F, 0x00};  // full red, then full blue
  WindowPixels msb24;  // 24 bits, most significant byte first
  msb24.width = 1;
  msb24.height = 1;
  msb24.stride = 3;
  msb24.bits_per_pixel = 24;
  msb24.msb_first = true;
  msb24.data = {0x30, 0x20, 0x10};
  WindowPixels swapped;  // blue in the high byte
  swapped.width = 1;
  swapped.height = 1;
  swapped.stride = 4;
  swapped.red_mask = 0x0000FF;
  swapped.blue_mask = 0xFF0000;
  swapped.data = {0x30, 0x20, 0x10, 0x99};
  WindowPixels short_data = padded;
  short_data.data.resize(9);
  const Case cases[] = {
      {"alpha dropped, padding skipped", padded, {0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01, 0xFF}},
      {"5-6-5 scaled to 8 bits", rgb565, {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF}},
      {"24 bits, big-endian", msb24, {0x30, 0x20, 0x10, 0xFF}},
      {"masks decide the channels", swapped, {0x30, 0x20, 0x10, 0xFF}},
      {"too little data", short_data, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pixels_to_rgba(c.pixels), c.rgba) << c.what;
}

TEST(CapturePng, DecodesToTheSamePixelsAsPlainRgbaWithTheLimitCountedOnTheWholeFile) {
  const WindowPixels pixels = bgrx(17, 9, 17 * 4 + 12);
  const auto rgba = pixels_to_rgba(pixels);
  auto png = encode_png(rgba, 17, 9, 1u << 20);
  ASSERT_TRUE(png);
  const auto decoded = testing::decode_png(*png);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 17u);
  EXPECT_EQ(decoded.height, 9u);
  EXPECT_EQ(decoded.color_type, 6);
  EXPECT_EQ(decoded.bit_depth, 8);
  EXPECT_EQ(decoded.interlace, 0);
  EXPECT_EQ(decoded.rgba, rgba);
  const std::vector<std::string> only_required = {"IHDR", "IDAT", "IEND"};
  std::vector<std::string> kinds = decoded.chunks;
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  EXPECT_EQ(kinds, only_required);

  // Exactly the limit is accepted; one byte less refuses the file.
  EXPECT_TRUE(encode_png(rgba, 17, 9, png->size()));
  const auto over = encode_png(rgba, 17, 9, png->size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, "CAPTURE_FILE_SIZE");
}

TEST(CaptureTime, FractionIsTrimmedAndLeftOutOnWholeSeconds) {
  const SystemTime base = SystemTime{} + std::chrono::seconds(1767323045);
  EXPECT_EQ(capture_time_text(base), "2026-01-02T03:04:05Z");
  EXPECT_EQ(capture_time_text(base + milliseconds(250)), "2026-01-02T03:04:05.25Z");
  EXPECT_EQ(capture_time_text(base + std::chrono::nanoseconds(1)), "2026-01-02T03:04:05.000000001Z");
}

TEST(CaptureRecordJson, KeysInOrderBytesAsBase64AndNullWithoutRecord) {
  CaptureRecord record;
  record.name = "Fenster \"1\"";
  record.bytes = {0x89, 'P', 'N', 'G'};
  record.captured_at = "2026-01-02T03:04:05Z";
  record.width = 3;
  record.height = 2;
  EXPECT_EQ(capture_record_to_json(record),
            R"({"name":"Fenster \"1\"","bytes":"iVBORw==","capturedAt":"2026-01-02T03:04:05Z","scope":"snapshot",)"
            R"("width":3,"height":2,"mime":"image/png"})");
  EXPECT_EQ(capture_record_to_json(std::nullopt), "null");
}

class CaptureEngine : public ::testing::Test {
 protected:
  void TearDown() override { set_language_from_locale(""); }
  FakeForeignWindows desktop;
  SteppedClock time;
};

TEST_F(CaptureEngine, ShownWindowBecomesARecordNamedByItsTitle) {
  desktop.windows[5] = shown_window({10, 20, 17, 9}, bgrx(17, 9, 17 * 4));
  const auto record = capture_item_to_png(desktop, 5, time.clock());
  ASSERT_TRUE(record) << record.error().code;
  EXPECT_EQ(record->name, "Notizen — Editor");
  EXPECT_EQ(record->captured_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(record->width, 17u);
  EXPECT_EQ(record->height, 9u);
  const auto decoded = testing::decode_png(record->bytes);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.rgba, pixels_to_rgba(bgrx(17, 9, 17 * 4)));
  EXPECT_EQ(*time.sleeps, 0);
}

TEST_F(CaptureEngine, SizeIsCheckedBeforeTheWindowIsTouched) {
  struct Case {
    platform::ScreenRect rect;
    const char* code;
  };
  // 4096 x 4096 passes the check (the fake then has no picture for it); one column more does not.
  const Case cases[] = {{{0, 0, 4096, 4096}, "CAPTURE_FAILED"},
                        {{0, 0, 4097, 4096}, "CAPTURE_SIZE"},
                        {{0, 0, 0, 10}, "CAPTURE_SIZE"},
                        {{0, 0, 10, 0}, "CAPTURE_SIZE"}};
  for (const auto& c : cases) {
    desktop.windows[5] = shown_window(c.rect, std::nullopt);
    desktop.grabs = 0;
    const auto record = capture_item_to_png(desktop, 5, time.clock());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().code, c.code) << c.rect.width << "x" << c.rect.height;
    EXPECT_EQ(desktop.grabs, std::string_view(c.code) == "CAPTURE_SIZE" ? 0 : 1);
  }
}

TEST_F(CaptureEngine, WindowNotShownIsPolledEvery15MsForFiveSeconds) {
  // Shown after 40 looks: captured.
  desktop.windows[5] = shown_window({0, 0, 4, 4}, bgrx(4, 4, 16));
  desktop.windows[5].facts.viewable = false;
  int looks = 0;
  desktop.before_facts = [&] {
    if (++looks == 40) desktop.windows[5].facts.viewable = true;
  };
  EXPECT_TRUE(capture_item_to_png(desktop, 5, time.clock()));
  EXPECT_EQ(*time.sleeps, 39);

  // Never shown: the last look is at exactly 5 s (5000 / 15 is not whole, so at 4995 ms), then CAPTURE_TIMEOUT.
  desktop.before_facts = nullptr;
  desktop.windows[5].facts.viewable = false;
  const auto start = *time.at;
  *time.sleeps = 0;
  const auto never = capture_item_to_png(desktop, 5, time.clock());
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().code, "CAPTURE_TIMEOUT");
  EXPECT_EQ(*time.at - start, milliseconds(5010));
  EXPECT_EQ(desktop.grabs, 1);  // only the first capture grabbed

  // Gone while waited for.
  looks = 0;
  desktop.before_facts = [&] {
    if (++looks == 3) desktop.windows.erase(5);
  };
  const auto gone = capture_item_to_png(desktop, 5, time.clock());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "CAPTURE_FAILED");
}

TEST_F(CaptureEngine, RefusedGrabsMapToTheirCodes) {
  // Destroyed or refused during the grab, and grown past the limit between the check and the grab.
  desktop.windows[5] = shown_window({0, 0, 4, 4}, std::nullopt);
  const auto destroyed = capture_item_to_png(desktop, 5, time.clock());
  ASSERT_FALSE(destroyed);
  EXPECT_EQ(destroyed.error().code, "CAPTURE_FAILED");

  desktop.windows[6] = shown_window({0, 0, 4, 4}, bgrx(4, 4, 16));
  int looks = 0;
  desktop.before_facts = [&] {
    if (++looks == 1) desktop.windows[6].rect = {0, 0, 5000, 5000};
  };
  const auto grown = capture_item_to_png(desktop, 6, time.clock());
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().code, "CAPTURE_SIZE");
}

TEST_F(CaptureEngine, UnreadableTitleFallsBackByLanguageAndEmptyTitleStays) {
  desktop.windows[5] = shown_window({0, 0, 2, 2}, bgrx(2, 2, 8));
  desktop.windows[5].title = std::nullopt;
  set_language_from_locale("de");
  EXPECT_EQ(capture_item_to_png(desktop, 5, time.clock())->name, "Fensteraufnahme");
  set_language_from_locale("en");
  EXPECT_EQ(capture_item_to_png(desktop, 5, time.clock())->name, "Window capture");
  desktop.windows[5].title = "";
  EXPECT_EQ(capture_item_to_png(desktop, 5, time.clock())->name, "");
}

}  // namespace
}  // namespace tavik::capture
