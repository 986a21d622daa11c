/*
 * Brings uncaught exceptions from two places to one report: the wrapper around a spawned thread's
 * body, and the terminate handler for the rest. Both describe the exception while it is being
 * handled and pass the result to panic_hook, which prints, logs and shows it. After that a spawned
 * thread just ends, whereas the terminate handler exits the process. Thread names come from a
 * thread-local copy, or from the recorded main thread.
 */
#include "lib/panic.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "lib/diagnostic_log.hpp"
#include "lib/fatal_errors.hpp"
#include "tavik/language.hpp"

namespace tavik {
namespace {

thread_local std::optional<std::string> t_thread_name;
// A pthread_t has no portable value that means unset, so this flag tells; it is stored after the
// thread id, so a reader that sees true also sees the id.
std::atomic<bool> g_main_known{false};
std::atomic<pthread_t> g_main_thread{};

// Terminate reports once per thread; a failure inside the report itself must not recurse.
thread_local bool t_terminating = false;

[[noreturn]] void on_terminate() {
  if (!t_terminating) {
    t_terminating = true;
    PanicReport report;
    if (std::current_exception()) {
      try {
        // Rethrown so that the describing function, which uses a bare throw, runs inside a
        // handler.
        std::rethrow_exception(std::current_exception());
      } catch (...) {
        report = describe_current_panic();
      }
    } else {
      report = PanicReport{current_thread_name(), "unknown", "terminate called without an active exception"};
    }
    panic_hook(report);
  }
  exit_process(101);
}

}  // namespace

void panic(const std::string& text, std::source_location where) { throw Panic(text, where); }

PanicReport describe_current_panic() {
  PanicReport report{current_thread_name(), "unknown", {}};
  try {
    // With no exception being handled, this bare throw would call std::terminate. Panic is caught
    // before std::exception, its base, or the location would be lost.
    throw;
  } catch (const Panic& p) {
    report.location = fmt::format("{}:{}:{}", p.where().file_name(), p.where().line(), p.where().column());
    report.text = p.what();
  } catch (const std::exception& e) {
    report.text = e.what();
  } catch (...) {
    // A thrown value that is not an exception carries no text.
  }
  return report;
}

void panic_hook(const PanicReport& report) {
  // The standard report first, as a panic without the hook would give it.
  std::fputs(fmt::format("thread '{}' panicked at {}:\n{}\n", report.thread, report.location, report.text).c_str(),
             stderr);
  const std::string message = fmt::format("thread={} at={} message=\"{}\"", sanitize_log_text(report.thread),
                                          sanitize_log_text(report.location), sanitize_log_text(report.text));
  const auto path = write_log_line("panic", message);
  const std::string text = fatal_error_text(FatalKind::UnexpectedError, use_english(), path);
  write_fatal_to_stderr(text);
  show_message_box_blocking(text);
}

void install_panic_hook() { std::set_terminate(on_terminate); }

void mark_main_thread() {
  g_main_thread.store(::pthread_self());
  g_main_known.store(true);
}

bool on_main_thread() { return g_main_known.load() && ::pthread_equal(g_main_thread.load(), ::pthread_self()) != 0; }

std::string current_thread_name() {
  if (t_thread_name) return *t_thread_name;
  return on_main_thread() ? "main" : "unnamed";
}

void set_current_thread_name(const std::string& name) {
  t_thread_name = name;
  // The system keeps at most 15 bytes; our own copy keeps the whole name for reports.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

std::thread spawn_thread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    if (!name.empty()) set_current_thread_name(name);
    try {
      body();
    } catch (...) {
      // An exception leaving the thread function would end the whole process through
      // std::terminate.
      panic_hook(describe_current_panic());
    }
  });
}

}  // namespace tavik
