#pragma once
// What the user sees when Tavik cannot go on: the start failure, the set-up failure and the panic. Each
// writes one line to the diagnostic log and shows a short German or English text.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

enum class FatalKind { StartFailure, UnexpectedError };

// Headline, advice and the log note (the log's path, or that it could not be saved), joined by empty lines.
std::string fatal_error_text(FatalKind kind, bool english, const std::optional<std::filesystem::path>& log_path);

// Writes "Tavik: ", the text and LF to standard error in one write.
void write_fatal_to_stderr(const std::string& text);

// The fatal message box: a topmost error box titled "Tavik" with the text; returns when it was closed.
// Until a presenter is set, nothing is shown (standard error already has the text).
using MessageBoxPresenter = std::function<void(const std::string& text)>;
void set_message_box_presenter(MessageBoxPresenter presenter);
// Shows the box from a thread named "tavik-message-box" and waits for it (on the calling thread when no
// thread can start).
void show_message_box_blocking(const std::string& text);

// The start failure: log line, standard error, message box, then the process ends with exit code 1.
[[noreturn]] void report_startup_failure(std::string_view error_text);

// A start that cannot go on for a reason the user can mend (the text says which and what to do): a "startup"
// log line with the detail, the text on standard error and in the message box, then exit code 1.
[[noreturn]] void report_start_refusal(const std::string& text, std::string_view detail);

// Ends the process at once with the code: standard streams flushed, no static destructors (worker threads
// may still be running).
[[noreturn]] void exit_process(int code);

}  // namespace tavik
