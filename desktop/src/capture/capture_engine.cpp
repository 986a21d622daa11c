#include "capture/capture_engine.hpp"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <ctime>
#include <thread>
#ifdef TAVIK_TEST_HOOKS
#include <cstdlib>
#include <filesystem>
#include <fstream>
#endif

#include <fmt/format.h>

#include "files/file_origin.hpp"
#include "files/import_file.hpp"
#include "tavik/json.hpp"
#include "tavik/language.hpp"

namespace tavik::capture {
namespace {

// One channel of a pixel value scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the channel's largest value
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (max == 255) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct PngSink {
  std::vector<std::uint8_t>* out;
  std::uint64_t max_bytes;
  bool too_large = false;
};

void write_to_sink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink->out->size() + length > sink->max_bytes) {
    sink->too_large = true;
    png_error(png, "too large");
  }
  sink->out->insert(sink->out->end(), data, data + length);
}

void flush_sink(png_structp) {}

// The encoder's run between setjmp and its end: only plain data lives here, so a longjmp out leaks nothing.
bool run_encoder(png_structp png, png_infop info, const std::uint8_t* rgba, std::uint32_t width,
                 std::uint32_t height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;  // NOLINT(cert-err52-cpp)
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  png_write_info(png, info);
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, rgba + y * row_bytes);
  }
  png_write_end(png, info);
  return true;
}

void quiet_warning(png_structp, png_const_charp) {}

}  // namespace

std::string capture_record_to_json(const std::optional<CaptureRecord>& record) {
  if (!record) return "null";
  json::Writer w;
  w.buffer().reserve(files::imported_reply_capacity(std::vector<std::uint64_t>{record->bytes.size()}) +
                     record->name.size() + 128);
  w.begin_object();
  w.key("name").string(record->name);
  w.key("bytes");
  files::write_base64_json_string(record->bytes, w);
  w.key("capturedAt").string(record->captured_at);
  w.key("scope").string(record->scope);
  w.key("width").unsigned_integer(record->width);
  w.key("height").unsigned_integer(record->height);
  w.key("mime").string(record->mime);
  w.end_object();
  return w.take();
}

std::string capture_display_name(const std::optional<std::string>& title) {
  if (title) return *title;
  return std::string(pick_text("Fensteraufnahme", "Window capture"));
}

std::string capture_time_text(SystemTime time) {
  const auto since = time.time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                 tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    text += '.';
    text += fraction;
  }
  text += 'Z';
  return text;
}

std::vector<std::uint8_t> pixels_to_rgba(const platform::WindowPixels& p) {
  const std::size_t bytes_per_pixel = p.bits_per_pixel / 8u;
  if (p.width == 0 || p.height == 0 || bytes_per_pixel == 0 || bytes_per_pixel > 4 ||
      std::size_t{p.stride} < std::size_t{p.width} * bytes_per_pixel ||
      p.data.size() < std::size_t{p.stride} * (p.height - 1) + std::size_t{p.width} * bytes_per_pixel) {
    return {};
  }
  std::vector<std::uint8_t> out(std::size_t{p.width} * p.height * 4);
  std::uint8_t* dst = out.data();
  const bool common_layout = bytes_per_pixel == 4 && !p.msb_first && p.red_mask == 0xFF0000 &&
                             p.green_mask == 0x00FF00 && p.blue_mask == 0x0000FF;
  if (common_layout) {
    // Blue, green, red and a byte that is not kept, in memory order.
    for (std::uint32_t y = 0; y < p.height; ++y) {
      const std::uint8_t* src = p.data.data() + std::size_t{y} * p.stride;
      for (std::uint32_t x = 0; x < p.width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 0xFF;
      }
    }
    return out;
  }
  const Channel red(p.red_mask), green(p.green_mask), blue(p.blue_mask);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* src = p.data.data() + std::size_t{y} * p.stride;
    for (std::uint32_t x = 0; x < p.width; ++x, src += bytes_per_pixel, dst += 4) {
      std::uint32_t pixel = 0;
      for (std::size_t b = 0; b < bytes_per_pixel; ++b) {
        const std::size_t shift = p.msb_first ? (bytes_per_pixel - 1 - b) * 8 : b * 8;
        pixel |= std::uint32_t{src[b]} << shift;
      }
      dst[0] = red(pixel);
      dst[1] = green(pixel);
      dst[2] = blue(pixel);
      dst[3] = 0xFF;
    }
  }
  return out;
}

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, std::uint64_t max_bytes) {
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return fail(errors::CAPTURE_FAILED);
  std::vector<std::uint8_t> out;
  PngSink sink{&out, max_bytes};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
  if (png == nullptr) return fail(errors::CAPTURE_FAILED);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return fail(errors::CAPTURE_FAILED);
  }
  png_set_write_fn(png, &sink, write_to_sink, flush_sink);
  const bool written = run_encoder(png, info, rgba.data(), width, height);
  png_destroy_write_struct(&png, &info);
  if (sink.too_large) return fail(errors::CAPTURE_FILE_SIZE);
  if (!written) return fail(errors::CAPTURE_FAILED);
  return out;
}

#ifdef TAVIK_TEST_HOOKS
// Test builds only: with TAVIK_TEST_CAPTURE_HOLD naming a file, a capture whose window passed the size check and
// is shown writes the window's id (decimal) into that file and waits until the file is removed, at most 120 s,
// before it takes the picture, so that a real-program test can close the window in between.
static void hold_before_grab(platform::ForeignWindow window) {
  const char* path = std::getenv("TAVIK_TEST_CAPTURE_HOLD");
  if (path == nullptr || path[0] == '\0') return;
  const std::filesystem::path held(path);
  std::filesystem::path part = held;
  part += ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << window << "\n";
  }
  std::error_code error;
  std::filesystem::rename(part, held, error);
  if (error) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::filesystem::exists(held, error) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
#endif

Result<CaptureRecord> capture_item_to_png(platform::ForeignWindows& windows, platform::ForeignWindow window,
                                          const CaptureClock& clock, const std::function<bool()>& still_target) {
  // 1-2: the size, before anything else.
  const auto rect = windows.rect(window);
  if (!rect) return fail(errors::CAPTURE_FAILED);
  const std::int64_t pixels = std::int64_t{rect->width} * rect->height;
  if (rect->width < 1 || rect->height < 1 || pixels > static_cast<std::int64_t>(CAPTURE_MAX_PIXELS)) {
    return fail(errors::CAPTURE_SIZE);
  }
  // 3: a window not shown yet (being mapped, or minimised) is waited for; the first look is at once.
  const auto start = clock.now();
  for (;;) {
    if (clock.now() - start > CAPTURE_FRAME_TIMEOUT) return fail(errors::CAPTURE_TIMEOUT);
    const auto facts = windows.facts(window);
    if (!facts) return fail(errors::CAPTURE_FAILED);
    if (facts->viewable) break;
    if (clock.sleep) {
      clock.sleep(CAPTURE_POLL_INTERVAL);
    } else {
      std::this_thread::sleep_for(CAPTURE_POLL_INTERVAL);
    }
  }
#ifdef TAVIK_TEST_HOOKS
  hold_before_grab(window);
#endif
  if (still_target && !still_target()) return fail(errors::CAPTURE_FAILED);
  // 4: the picture; the window may have grown meanwhile, so the grab checks the size again.
  auto grabbed = windows.grab(window, CAPTURE_MAX_PIXELS);
  if (!grabbed) {
    return fail(grabbed.error() == platform::GrabFailure::TooLarge ? errors::CAPTURE_SIZE : errors::CAPTURE_FAILED);
  }
  const std::uint32_t width = grabbed->width;
  const std::uint32_t height = grabbed->height;
  std::vector<std::uint8_t> rgba = pixels_to_rgba(*grabbed);
  grabbed->data = {};
  if (rgba.empty()) return fail(errors::CAPTURE_FAILED);
  auto png = encode_png(rgba, width, height, files::MAX_IMPORT_BYTES);
  rgba = {};
  if (!png) return unexpected(std::move(png).error());

  CaptureRecord record;
  record.name = capture_display_name(windows.title(window));
  record.bytes = std::move(*png);
  record.captured_at = capture_time_text(clock.wall());
  record.width = width;
  record.height = height;
  return record;
}

}  // namespace tavik::capture
