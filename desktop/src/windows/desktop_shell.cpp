/*
 * Builds the DesktopShell and connects the platform's drop, tray, shortcut and instance callbacks
 * to the handlers that act on them. Those callbacks keep a pointer or reference to the shell, so
 * it has to outlive them all. make_desktop_shell comes first, because the other steps read the
 * fields it fills. Claiming the data folder needs no shell: it either ends the process or returns
 * the listener that listen_for_second_launches starts later.
 */
#include "windows/desktop_shell.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/window_icons.hpp"
#include "tavik/app_identifier.hpp"
#include "lib/fatal_errors.hpp"
#include "lib/panic.hpp"
#include "tavik/language.hpp"
#include "tavik/file_system.hpp"
#include "tavik/paths.hpp"
#include "windows/instance_claim.hpp"
#include "tavik/platform/file_drop.hpp"
#include "windows/file_drop.hpp"

namespace tavik::windows {
namespace {

// The window's own notice to its page about files dragged over it (not one of the program's tavik: events;
// the page reads it through the channel's window functions).
constexpr std::string_view kFileDragNotice = "window:file-drag";

#ifdef TAVIK_TEST_HOOKS
// Test and benchmark builds only: reports every event on standard error when asked, so that end-to-end tests
// see what reached the pages.
class ReportingEmitter final : public EventEmitter {
 public:
  explicit ReportingEmitter(EventEmitter& inner) : inner_(inner) {}
  Status emit_to_window(std::string_view label, std::string_view event, std::string payload) override {
    // Reported before the payload is moved on, since the string must not be read after that.
    report(label, event, payload);
    return inner_.emit_to_window(label, event, std::move(payload));
  }
  Status emit_to_all_windows(std::string_view event, std::string payload) override {
    report("*", event, payload);
    return inner_.emit_to_all_windows(event, std::move(payload));
  }

 private:
  static void report(std::string_view label, std::string_view event, const std::string& payload) {
    if (std::getenv("TAVIK_TEST_REPORT_EVENTS") == nullptr) return;
    // The label and event are string views without a guaranteed end mark, so their lengths are
    // passed along.
    std::fprintf(stderr, "tavik-test: event %.*s %.*s %s\n", static_cast<int>(label.size()), label.data(),
                 static_cast<int>(event.size()), event.data(), payload.c_str());
    std::fflush(stderr);
  }
  EventEmitter& inner_;
};
#endif

EventEmitter& shell_events(EventEmitter& events) {
#ifdef TAVIK_TEST_HOOKS
  // Not freed, because the shell keeps a reference to it for as long as it lives.
  return *new ReportingEmitter(events);
#else
  return events;
#endif
}

}  // namespace

DesktopShell& make_desktop_shell(platform::WindowSystem& windows, NativeState& native, EventEmitter& events,
                                 std::function<void()> activate_bar) {
  EventEmitter& reported = shell_events(events);
  // The values follow the order of the fields in DesktopShell. Workspace and quit guard start as
  // null and are filled in below, the workspace because it needs a reference to the frames the
  // shell already owns.
  auto* shell = new DesktopShell{windows, native, reported, platform::make_gtk_window_frames(), nullptr, {},
                                 nullptr, nullptr, {}, nullptr};
  // Refers to the object behind shell->frames, so the frames must not be replaced while the
  // workspace services exist.
  shell->workspace = std::make_unique<WorkspaceServices>(WorkspaceServices{windows, *shell->frames, reported});
  shell->actions.activate_bar = std::move(activate_bar);
  shell->actions.open_workspace = [shell] {
    (void)open_workspace_window(*shell->workspace, std::nullopt, std::nullopt, std::nullopt);
  };
  shell->quit_guard = std::make_unique<QuitGuard>(windows, native.saves);
  // The guard is looked up when the action runs, so quitting from the tray always passes through
  // it.
  shell->actions.exit = [shell](int code) { shell->quit_guard->quit(code); };
  return *shell;
}

// Dropped paths go through the grants and out as an event. The hover notice goes straight to the
// window system, so the test builds' event report does not show it.
void attach_workspace_drop(DesktopShell& shell) {
  (void)platform::attach_gtk_file_drop(
      kWorkspaceLabel,
      [&shell](std::vector<std::string> paths) { on_workspace_drag_drop(shell.native, shell.events, paths); },
      // The page shows its drop overlay while files from another program are over the window.
      [&shell](bool over) {
        (void)shell.windows.deliver_event(kWorkspaceLabel, kFileDragNotice, over ? "true" : "false");
      });
}

// Two separate listeners: one takes local files, the other only data of the type
// kBrowserContextType.
void attach_bar_drop(DesktopShell& shell) {
  (void)platform::attach_gtk_local_file_drop(
      kBarLabel, [&shell](std::vector<std::string> paths) { on_bar_drag_drop(shell.native, shell.events, paths); });
  (void)platform::attach_gtk_data_drop(
      kBarLabel, std::string(kBrowserContextType),
      [&shell](std::string_view data) { on_bar_browser_drop(shell.events, data); },
      [&shell](bool over) { on_bar_browser_drag(shell.events, over); });
}

std::optional<std::string> build_tray(DesktopShell& shell, bool english) {
  // The mascot's face at 32 x 32 with alpha, as the program embeds it.
  const auto icon_png = config::window_icon_png(32);
  if (!icon_png) return std::string("the tray picture is missing");
  platform::TrayOptions options;
  options.id = std::string(kTrayId);
  options.tooltip = std::string(kTrayTooltip);
  options.png = *icon_png;
  options.items = tray_menu_items(english);
  options.on_item = [&shell](const std::string& id) { on_tray_menu_event(shell.actions, id); };
  auto made = platform::make_appindicator_tray(options);
  // On failure shell.tray is left as it was, and the caller gets the reason as text. An empty
  // result means success.
  if (!made.tray) return made.error;
  shell.tray = std::move(made.tray);
  return std::nullopt;
}

void register_startup_shortcut(DesktopShell& shell) {
  shell.shortcuts = platform::make_x11_global_shortcuts(
      [&shell](const platform::Shortcut&, bool pressed) { on_global_shortcut(shell.actions, pressed); });
  // The text is stored only when the shortcut is held. After a refusal it stays empty while
  // shell.shortcuts exists, so change_global_shortcut can still register another one and has no
  // old one to release.
  if (register_default_shortcut(*shell.shortcuts)) {
    shell.shortcut_text = std::string(kDefaultShortcut);
    return;
  }
  (void)emit_native_error(shell.events, make_error(errors::SHORTCUT_STARTUP_UNAVAILABLE));
}

void start_placement_loop(DesktopShell& shell, std::function<void()> layout_bar) {
  // Runs until the process ends; a thread that cannot start is a fatal error (std::system_error).
  start_window_placement_loop(*shell.workspace, std::move(layout_bar));
}

Status change_global_shortcut(DesktopShell& shell, const std::string& text) {
  // Before register_startup_shortcut has run there is nothing to register with.
  if (!shell.shortcuts) return fail(errors::SHORTCUT_UNAVAILABLE);
  auto changed = change_shortcut(*shell.shortcuts, text, shell.shortcut_text);
  // A refused change keeps the old text, which must go on naming the held combination because the
  // next change releases it by that text.
  if (changed) shell.shortcut_text = text;
  return changed;
}

std::unique_ptr<platform::InstanceListener> claim_single_instance_or_exit(const std::vector<std::string>& arguments) {
  platform::HandOver hand_over;
  // With a null buffer getcwd allocates the result itself, so it is freed here. If it fails, the
  // directory stays empty and the start goes on.
  if (char* cwd = ::getcwd(nullptr, 0); cwd != nullptr) {
    hand_over.working_directory = cwd;
    std::free(cwd);
  }
  hand_over.arguments = arguments;
  auto claim = claim_data_folder(app_data_folder(), hand_over, use_english());
  switch (claim.kind) {
    case StartClaim::Kind::First:
      // The folder is moved out because the claim ends with this function.
      hold_app_data_folder(std::move(claim.folder));
      return std::move(claim.listener);
    case StartClaim::Kind::HandedOver:
      // std::_Exit writes out no buffered output and runs no exit handlers or static destructors,
      // so the streams are flushed by hand first.
      std::fflush(nullptr);
      std::_Exit(0);
    case StartClaim::Kind::Refused:
      break;
  }
  // Only a refusal gets here. No value is returned after this call, so it must end the process.
  report_start_refusal(claim.message, claim.detail);
}

// The hand-over is moved into the posted closure because the listener's callback may have returned
// by the time the main thread runs it.
void listen_for_second_launches(DesktopShell& shell, platform::InstanceListener& listener) {
  (void)listener.start(
      [&shell](platform::HandOver h) {
        // Read off the main thread; handled on it.
        (void)shell.windows.post([&shell, h = std::move(h)] {
          on_second_launch(shell.actions, h.arguments, h.working_directory);
        });
      },
      [](std::function<void()> body) { return spawn_thread("tavik-instance", std::move(body)); });
}

}  // namespace tavik::windows
