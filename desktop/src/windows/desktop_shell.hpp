#pragma once
// The desktop side of this area as set-up and run wire it in: the workspace's frame and drop handler, the
// tray, the global shortcut, the re-placement loop and the single-instance hand-over, on GTK and X11.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "tavik/platform/global_shortcut.hpp"
#include "tavik/platform/single_instance.hpp"
#include "tavik/platform/tray.hpp"
#include "tavik/platform/window_frame.hpp"
#include "tavik/platform/windowing.hpp"
#include "windows/desktop_reach.hpp"
#include "windows/quit_guard.hpp"
#include "windows/workspace_window.hpp"

namespace tavik::windows {

struct DesktopShell {
  platform::WindowSystem& windows;
  NativeState& native;
  EventEmitter& events;
  std::unique_ptr<platform::WindowFrames> frames;
  std::unique_ptr<WorkspaceServices> workspace;
  ReachActions actions;
  // The tray and its three items (bar, workspace, quit); configure re-texts them through set_item_text.
  std::unique_ptr<platform::Tray> tray;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts;
  std::string shortcut_text;  // the registered shortcut; empty when none
  // The tray's quit waits for workspace saves that have not reached the disk (actions.exit goes through it).
  std::unique_ptr<QuitGuard> quit_guard;
};

// Made once, before set-up; lives as long as the application. `activate_bar` brings the bar forward (errors
// dropped).
DesktopShell& make_desktop_shell(platform::WindowSystem& windows, NativeState& native, EventEmitter& events,
                                 std::function<void()> activate_bar);

// Set-up, in this order, on the main thread:
// the workspace's drop listener (a failure to attach is ignored);
void attach_workspace_drop(DesktopShell& shell);
// the bar's listeners for local files and for browser captures dropped on it, which its web view does not hand
// to the page (a failure to attach is ignored);
void attach_bar_drop(DesktopShell& shell);
// the tray with its menu in the text language; the text says why it could not be made;
std::optional<std::string> build_tray(DesktopShell& shell, bool english);
// the default global shortcut; when it cannot be had, tavik:native-error SHORTCUT_STARTUP_UNAVAILABLE goes
// to every window (kept until each page has loaded) and the program goes on without one;
void register_startup_shortcut(DesktopShell& shell);
// the re-placement thread (every 2 s: the bar's layout when given, then the workspace's fit).
void start_placement_loop(DesktopShell& shell, std::function<void()> layout_bar);

// For configure: replaces the global shortcut (SHORTCUT_INVALID, SHORTCUT_UNAVAILABLE). Main thread only.
Status change_global_shortcut(DesktopShell& shell, const std::string& text);

// Run's single-instance step, on the data folder: the first start gets the listener; a later one hands its
// working directory and arguments over and ends the process with 0. A data folder that cannot be used, or a
// running program that does not answer, ends it with 1 after the start refusal's message.
std::unique_ptr<platform::InstanceListener> claim_single_instance_or_exit(const std::vector<std::string>& arguments);
// Takes hand-overs from later starts: each goes to on_second_launch on the main thread.
void listen_for_second_launches(DesktopShell& shell, platform::InstanceListener& listener);

}  // namespace tavik::windows
