#pragma once
// The command dispatcher: recognises the program's commands by name and answers each inline or directly on
// the main thread, or as a task on the async runtime, where its arguments are decoded off the main thread.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lib/command_args.hpp"
#include "lib/command_call.hpp"
#include "lib/runtime.hpp"

namespace tavik {

enum class CommandMode {
  Inline,        // decoded and answered by the dispatcher on the main thread
  Direct,        // handed to the command's small body on the main thread
  Task,          // a task on a runtime worker
  BlockingTask,  // a task whose body does file, store or capture work on a blocking thread
};

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  bool secret_arguments = false;  // the argument text is overwritten once decoded (it holds a key)
};

inline constexpr std::array<CommandSpec, 33> kCommands = {{
    {"app_info", CommandMode::Direct},
    {"configure", CommandMode::Inline},
    {"native_capabilities", CommandMode::Inline},
    {"set_autostart", CommandMode::Direct},
    {"open_external", CommandMode::Direct},
    {"open_workspace", CommandMode::Direct},
    {"open_log_folder", CommandMode::Direct},
    {"report_avatar_state", CommandMode::Inline},
    {"activate_bar", CommandMode::Direct},
    {"set_bar_expanded", CommandMode::Inline},
    {"widget_notch", CommandMode::Direct},
    {"set_widget_hit_regions", CommandMode::Task},
    {"load_workspace", CommandMode::BlockingTask},
    {"save_workspace", CommandMode::BlockingTask},
    {"get_session", CommandMode::BlockingTask},
    {"set_session", CommandMode::BlockingTask},
    {"pick_files", CommandMode::BlockingTask},
    {"read_dropped_files", CommandMode::BlockingTask},
    {"save_export", CommandMode::BlockingTask},
    {"start_local_ai", CommandMode::Task},
    {"cancel_local_ai", CommandMode::Direct},
    {"test_ai_provider", CommandMode::Task},
    {"ai_status", CommandMode::Direct},
    {"set_ai_key", CommandMode::Direct, true},
    {"cloud_request", CommandMode::Task},
    {"read_cloud_bootstrap", CommandMode::Task},
    {"start_task", CommandMode::Task},
    {"cancel_task", CommandMode::Task},
    {"capture_window", CommandMode::BlockingTask},
    {"capture_dropped_window", CommandMode::BlockingTask},
    {"updater_status", CommandMode::Inline},
    {"updater_check", CommandMode::Task},
    {"updater_install", CommandMode::Task},
}};

// Byte-for-byte, case-sensitive lookup; nullptr for anything else.
const CommandSpec* find_command(std::string_view name);

struct CommandContext {
  std::string_view command;
  std::string_view window_label;
  CommandArgs& args;
};

// A command body decodes its arguments from the context and gives the reply or the rejection.
using CommandBody = std::function<CommandOutcome(CommandContext&)>;

class Dispatcher {
 public:
  Dispatcher(Runtime& runtime, PanicHandler on_panic);

  // Wires a command's body in. Names outside the table are ignored (and false is returned).
  bool register_body(std::string_view name, CommandBody body);

  // On the main thread, once per call. True when the name is a command: the call is then answered, now or by
  // its task. False for any other name: the call is left unanswered for the caller.
  bool dispatch(CommandCall&& call);

  struct Bodies {
    PanicHandler on_panic;
    std::map<std::string_view, CommandBody> by_name;
    CommandOutcome run(const CommandSpec& spec, CommandCall& call) const;
  };

 private:
  Runtime& runtime_;
  // Shared with running tasks, so that a task never outlives what it runs.
  std::shared_ptr<Bodies> bodies_;
};

}  // namespace tavik
