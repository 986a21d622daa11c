#include "lib/dispatcher.hpp"

#include <fmt/format.h>

#include "tavik/secret.hpp"

namespace tavik {

Dispatcher::Dispatcher(Runtime& runtime, PanicHandler on_panic)
    : runtime_(runtime), bodies_(std::make_shared<Bodies>(Bodies{std::move(on_panic), {}, {}})) {}

bool Dispatcher::register_body(std::string_view name, CommandBody body) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return false;
  ++bodies_->offers[spec->name];
  return bodies_->by_name.emplace(spec->name, std::move(body)).second;
}

int Dispatcher::body_offers(std::string_view name) const {
  const auto it = bodies_->offers.find(name);
  return it == bodies_->offers.end() ? 0 : it->second;
}

CommandOutcome Dispatcher::Bodies::run(const CommandSpec& spec, CommandCall& call) const {
  const auto it = by_name.find(spec.name);
  if (it == by_name.end()) {
    return unexpected(reject_text(fmt::format("command {} is not available in this version of Tavik", spec.name)));
  }
  // The raw text is released as soon as it is parsed; large strings are moved out of the parsed value.
  auto parsed = CommandArgs::parse(spec.name, call.args_json, spec.secret_arguments);
  if (std::string* whole = call.args_json.whole(); whole != nullptr && spec.secret_arguments) {
    secure_zero(whole->data(), whole->size());
  }
  call.args_json.release();
  if (!parsed.ok()) return unexpected(std::move(parsed).error());
  CommandArgs args(spec.name, *parsed);
  CommandContext context{spec.name, call.window_label, args, &call.reply};
  try {
    return it->second(context);
  } catch (...) {
    // A panic inside a body still answers the page.
    if (on_panic) on_panic(describe_current_exception());
    return unexpected(reject_native(make_error(errors::NATIVE_STATE)));
  }
}

bool Dispatcher::dispatch(CommandCall&& call) {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr) return false;
  switch (spec->mode) {
    case CommandMode::MainThread:
      call.reply.answer(bodies_->run(*spec, call));
      return true;
    case CommandMode::Task:
    case CommandMode::BlockingTask: {
      auto owned = std::make_shared<CommandCall>(std::move(call));
      auto task = [bodies = bodies_, spec, owned] { owned->reply.answer(bodies->run(*spec, *owned)); };
      const bool started = spec->mode == CommandMode::Task ? runtime_.spawn_detached(std::move(task))
                                                           : runtime_.spawn_blocking_detached(std::move(task));
      // A runtime that is shutting down takes no task; the call is answered by its reply's release.
      (void)started;
      return true;
    }
  }
  return true;
}

}  // namespace tavik
