#pragma once
// The command dispatcher: recognises the program's commands (lib/command_table.hpp) by name and answers each on
// the main thread, or as a task on the async runtime, where its arguments are decoded off the main thread.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lib/command_args.hpp"
#include "lib/command_call.hpp"
#include "lib/command_table.hpp"
#include "lib/runtime.hpp"

namespace tavik {

struct CommandContext {
  std::string_view command;
  std::string_view window_label;
  CommandArgs& args;
  // The call's answer. A body that answers later moves it out and answers through it itself (from any thread);
  // what that body returns is then not sent.
  PendingReply* reply = nullptr;
};

// A command body gives the reply or the rejection.
using CommandBody = std::function<CommandOutcome(CommandContext&)>;

class Dispatcher {
 public:
  Dispatcher(Runtime& runtime, PanicHandler on_panic);

  // Wires a command's body in. Names outside the table, and a second body for a name, are ignored (and false
  // is returned).
  bool register_body(std::string_view name, CommandBody body);

  // Wires in a body that receives its arguments decoded into `Args` (declared by `Args::fields()`, see
  // lib/command_args.hpp); a refused argument answers the call and the body does not run.
  template <class Args, class Body>
  bool register_command(std::string_view name, Body body) {
    return register_body(name, [body = std::move(body)](CommandContext& context) -> CommandOutcome {
      auto args = decode_args<Args>(context.args);
      if (!args) return unexpected(std::move(args).error());
      return body(context, *args);
    });
  }

  // How often a body was offered for the name (the wiring offers each command's body exactly once).
  int body_offers(std::string_view name) const;

  // On the main thread, once per call. True when the name is a command: the call is then answered, now or by
  // its task. False for any other name: the call is left unanswered for the caller.
  bool dispatch(CommandCall&& call);

  struct Bodies {
    PanicHandler on_panic;
    std::map<std::string_view, CommandBody> by_name;
    std::map<std::string_view, int> offers;
    CommandOutcome run(const CommandSpec& spec, CommandCall& call) const;
  };

 private:
  Runtime& runtime_;
  // Shared with running tasks, so that a task never outlives what it runs.
  std::shared_ptr<Bodies> bodies_;
};

}  // namespace tavik
