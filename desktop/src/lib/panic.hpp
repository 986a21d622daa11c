#pragma once
// Panics: unexpected internal failures (a broken invariant, an exception that nothing handles), as opposed
// to the ordinary failures that commands return as NativeError. Every panic of any thread is reported by
// panic_hook: one log line, the user text on standard error, and the fatal message box.

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

namespace tavik {

// The exception that panic() throws; it carries where the panic was raised.
class Panic : public std::runtime_error {
 public:
  Panic(const std::string& text, std::source_location where) : std::runtime_error(text), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] void panic(const std::string& text, std::source_location where = std::source_location::current());

// What a panic report holds, before sanitising.
struct PanicReport {
  std::string thread;    // the thread's own name, else "main" or "unnamed"
  std::string location;  // file:line:column, or "unknown" for an exception without a location
  std::string text;      // empty when the failure carries no text
};

// Describes the exception in flight on the calling thread (call only inside a catch block).
PanicReport describe_current_panic();

// The process-wide hook: writes the standard report and the user text to standard error, logs one "panic"
// line and waits for the message box to be closed. It ends neither the thread nor the process.
void panic_hook(const PanicReport& report);

// Installs the hook for exceptions that escape everything (std::terminate): they are reported, then the
// process ends with exit code 101.
void install_panic_hook();

// Remembers the calling thread as the main thread.
void mark_main_thread();
bool on_main_thread();
// The calling thread's name as reports use it.
std::string current_thread_name();
void set_current_thread_name(const std::string& name);

// Starts a thread with a name (empty: unnamed) whose body runs under the panic hook: an exception that
// escapes the body is reported and ends only that thread. Throws std::system_error when no thread can start.
std::thread spawn_thread(std::string name, std::function<void()> body);

}  // namespace tavik
