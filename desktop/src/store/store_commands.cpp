#include "store/store_commands.hpp"

#include "store/session.hpp"
#include "store/workspace.hpp"

namespace tavik::store {
namespace {

CommandOutcome outcome(Result<std::string> result) {
  if (!result) return unexpected(reject_native(result.error()));
  return std::move(result).value();
}

}  // namespace

void register_store_commands(Dispatcher& dispatcher, NativeState& state, EventEmitter& emitter) {
  dispatcher.register_body("load_workspace", [&state](CommandContext&) { return outcome(load_workspace(state)); });
  dispatcher.register_body("save_workspace", [&state, &emitter](CommandContext& c) -> CommandOutcome {
    auto data = c.args.text("data");
    if (!data) return unexpected(std::move(data).error());
    auto expected_hash = c.args.optional_text("expectedHash");
    if (!expected_hash) return unexpected(std::move(expected_hash).error());
    return outcome(save_workspace(state, emitter, c.window_label, *data, *expected_hash));
  });
  dispatcher.register_body("get_session", [&state](CommandContext& c) -> CommandOutcome {
    auto supabase_url = c.args.optional_text("supabaseUrl");
    if (!supabase_url) return unexpected(std::move(supabase_url).error());
    return outcome(get_session(state, *supabase_url));
  });
  dispatcher.register_body("set_session", [&state, &emitter](CommandContext& c) -> CommandOutcome {
    auto session = c.args.optional_text("session");
    if (!session) return unexpected(std::move(session).error());
    auto supabase_url = c.args.optional_text("supabaseUrl");
    if (!supabase_url) return unexpected(std::move(supabase_url).error());
    return outcome(set_session(state, emitter, c.window_label, *session, *supabase_url));
  });
}

}  // namespace tavik::store
