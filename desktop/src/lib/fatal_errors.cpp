/*
 * Turns a failure that ends the program into one text and shows it twice: on standard error, then
 * in a message box through a replaceable callback. The start failure writes its log line first,
 * because the text names the log's path, and the box comes last, because it blocks until the user
 * closes it. Threads share the callback under a mutex. Leaving goes through exit_process, so
 * threads still running do not see static objects destroyed.
 */
#include "lib/fatal_errors.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "lib/diagnostic_log.hpp"
#include "lib/panic.hpp"
#include "tavik/language.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavik {
namespace {

// The web-view runtime that the start-failure advice names.
constexpr std::string_view kWebViewRuntimeName = "WebKitGTK";

// Allocated once and not deleted, so a thread that reports late still finds a live mutex.
std::mutex& presenter_mutex() {
  static auto* m = new std::mutex();
  return *m;
}

MessageBoxPresenter& presenter() {
  static auto* p = new MessageBoxPresenter();
  return *p;
}

void present(const std::string& text) {
  MessageBoxPresenter show;
  {
    // The callback is copied under the lock and called after its release: a box may stay open for
    // long, and other threads must still be able to report or set a presenter.
    std::lock_guard<std::mutex> l(presenter_mutex());
    show = presenter();
  }
  if (show) show(text);
}

// The display form of a path: bytes that are not valid UTF-8 become U+FFFD, nothing else changes.
std::string display_form(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto b0 = static_cast<unsigned char>(raw[i]);
    // The lead byte gives the sequence length; 0x80 to 0xC1 and 0xF5 to 0xFF cannot start one and
    // give 0.
    const std::size_t len = b0 < 0x80                    ? 1
                            : (b0 >= 0xC2 && b0 <= 0xDF) ? 2
                            : (b0 >= 0xE0 && b0 <= 0xEF) ? 3
                            : (b0 >= 0xF0 && b0 <= 0xF4) ? 4
                                                         : 0;
    bool valid = len > 0 && i + len <= raw.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
    }
    if (valid) {
      out.append(raw, i, len);
      i += len;
    } else {
      // Only one byte is skipped, so E2 82 followed by "x" gives two U+FFFD and keeps the "x".
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return out;
}

}  // namespace

std::string fatal_error_text(FatalKind kind, bool english, const std::optional<std::filesystem::path>& log_path) {
  std::string text;
  if (kind == FatalKind::StartFailure) {
    text = english ? "Tavik could not start.\n\nMake sure " + std::string(kWebViewRuntimeName) +
                         " is installed, then start Tavik again."
                   : "Tavik konnte nicht gestartet werden.\n\nPrüfe, ob " + std::string(kWebViewRuntimeName) +
                         " installiert ist, und starte Tavik dann erneut.";
  } else {
    text = english ? "Tavik ran into an unexpected error and has to close.\n\nPlease start Tavik again."
                   : "Tavik ist auf einen unerwarteten Fehler gestoßen und wird beendet.\n\nStarte Tavik erneut.";
  }
  text += "\n\n";
  if (log_path) {
    text += english ? "A log without document contents is saved here:\n"
                    : "Ein Protokoll ohne Dokumentinhalte liegt hier:\n";
    text += display_form(*log_path);
  } else {
    text += english ? "The log could not be saved." : "Das Protokoll konnte nicht gespeichert werden.";
  }
  return text;
}

void write_fatal_to_stderr(const std::string& text) {
  const std::string line = "Tavik: " + text + "\n";
  // The write below bypasses stdio, so text still buffered there has to go out first.
  std::fflush(stderr);
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    // An interrupted write is repeated; after any other failure the rest of the text is dropped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void set_message_box_presenter(MessageBoxPresenter show) {
  std::lock_guard<std::mutex> l(presenter_mutex());
  presenter() = std::move(show);
}

void show_message_box_blocking(const std::string& text) {
  std::thread box;
  try {
    box = spawn_thread("tavik-message-box", [copy = text] { present(copy); });
  } catch (const std::system_error&) {
    present(text);
    return;
  }
  // Waiting keeps the caller from exiting while the box is open; destroying a joinable thread
  // without a join would also call std::terminate.
  box.join();
}

void report_startup_failure(std::string_view error_text) {
  const auto path = write_log_line("startup", startup_log_message(error_text));
  const std::string text = fatal_error_text(FatalKind::StartFailure, use_english(), path);
  write_fatal_to_stderr(text);
  show_message_box_blocking(text);
  exit_process(1);
}

void report_start_refusal(const std::string& text, std::string_view detail) {
  (void)write_log_line("startup", startup_log_message(detail));
  write_fatal_to_stderr(text);
  show_message_box_blocking(text);
  exit_process(1);
}

void exit_process(int code) {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // The process ends without running destructors: the sanitizer build checks for leaks here instead.
  if (code == 0) __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace tavik
