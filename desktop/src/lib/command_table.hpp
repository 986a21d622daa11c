#pragma once
// The program's commands, one row each: the name the pages call, the area of desktop/src whose
// <area>_commands.cpp registers the body, how the dispatcher runs it, which windows may call it, and whether
// its arguments hold a secret. The dispatcher and the window permissions both read this table.

#include <array>
#include <string_view>

namespace tavik {

enum class CommandMode {
  MainThread,    // decoded and answered on the main thread before the dispatcher returns
  Task,          // a task on a runtime worker
  BlockingTask,  // a task whose body does file, store or capture work on a blocking thread
};

enum class CommandWindows {
  Both,       // the bar and the workspace
  Workspace,  // the workspace only
  Bar,        // the bar only
};

struct CommandSpec {
  std::string_view name;
  std::string_view area;  // desktop/src/<area>/<area>_commands.cpp
  CommandMode mode;
  CommandWindows windows;
  bool secret_arguments = false;  // the argument text is overwritten once decoded (it holds a key)
};

inline constexpr std::array<CommandSpec, 33> kCommands = {{
    {"app_info", "shell_commands", CommandMode::MainThread, CommandWindows::Workspace},
    {"configure", "shell_commands", CommandMode::MainThread, CommandWindows::Both},
    {"native_capabilities", "shell_commands", CommandMode::MainThread, CommandWindows::Both},
    {"set_autostart", "shell_commands", CommandMode::MainThread, CommandWindows::Both},
    {"open_external", "shell_commands", CommandMode::MainThread, CommandWindows::Both},
    {"open_workspace", "windows", CommandMode::MainThread, CommandWindows::Both},
    {"open_log_folder", "shell_commands", CommandMode::MainThread, CommandWindows::Workspace},
    {"report_avatar_state", "shell_commands", CommandMode::MainThread, CommandWindows::Workspace},
    {"activate_bar", "widget", CommandMode::MainThread, CommandWindows::Both},
    {"set_bar_expanded", "widget", CommandMode::MainThread, CommandWindows::Both},
    {"widget_notch", "widget", CommandMode::MainThread, CommandWindows::Both},
    {"set_widget_hit_regions", "widget", CommandMode::Task, CommandWindows::Both},
    {"load_workspace", "store", CommandMode::BlockingTask, CommandWindows::Both},
    {"save_workspace", "store", CommandMode::BlockingTask, CommandWindows::Both},
    {"get_session", "store", CommandMode::BlockingTask, CommandWindows::Both},
    {"set_session", "store", CommandMode::BlockingTask, CommandWindows::Both},
    {"pick_files", "files", CommandMode::BlockingTask, CommandWindows::Both},
    {"read_dropped_files", "files", CommandMode::BlockingTask, CommandWindows::Both},
    {"save_export", "files", CommandMode::BlockingTask, CommandWindows::Both},
    {"start_local_ai", "local_ai", CommandMode::Task, CommandWindows::Both},
    {"cancel_local_ai", "local_ai", CommandMode::MainThread, CommandWindows::Both},
    {"test_ai_provider", "local_ai", CommandMode::Task, CommandWindows::Both},
    {"ai_status", "local_ai", CommandMode::MainThread, CommandWindows::Both},
    {"set_ai_key", "local_ai", CommandMode::MainThread, CommandWindows::Both, true},
    {"cloud_request", "cloud", CommandMode::Task, CommandWindows::Both},
    {"read_cloud_bootstrap", "cloud", CommandMode::Task, CommandWindows::Workspace},
    {"start_task", "cloud", CommandMode::Task, CommandWindows::Both},
    {"cancel_task", "cloud", CommandMode::Task, CommandWindows::Both},
    {"capture_window", "capture", CommandMode::BlockingTask, CommandWindows::Both},
    {"capture_dropped_window", "capture", CommandMode::BlockingTask, CommandWindows::Bar},
    {"updater_status", "updates", CommandMode::MainThread, CommandWindows::Workspace},
    {"updater_check", "updates", CommandMode::Task, CommandWindows::Workspace},
    {"updater_install", "updates", CommandMode::Task, CommandWindows::Workspace},
}};

// Byte-for-byte, case-sensitive lookup; nullptr for anything else.
constexpr const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kCommands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace tavik
