/*
 * Connects the store's command names to the functions that do the work. For commands with
 * arguments, the dispatcher fills a struct through its fields() table and passes it to a handler,
 * which calls the store with the shared state. Each result then goes through outcome, which passes
 * the JSON reply on or turns the error into a rejection.
 */
#include "store/store_commands.hpp"

#include "store/session.hpp"
#include "store/workspace.hpp"

namespace tavik::store {
namespace {

CommandOutcome outcome(Result<std::string> result) {
  if (!result) return unexpected(reject_native(result.error()));
  return std::move(result).value();
}

struct SaveWorkspaceArgs {
  std::string data;
  std::optional<std::string> expected_hash;
  // The quoted names are the argument names callers send; renaming a member is harmless, but
  // changing a quoted name breaks its callers.
  static constexpr auto fields() {
    return std::tuple{Arg{"data", &SaveWorkspaceArgs::data}, Arg{"expectedHash", &SaveWorkspaceArgs::expected_hash}};
  }
};

struct GetSessionArgs {
  std::optional<std::string> supabase_url;
  static constexpr auto fields() { return std::tuple{Arg{"supabaseUrl", &GetSessionArgs::supabase_url}}; }
};

struct SetSessionArgs {
  std::optional<std::string> session;
  std::optional<std::string> supabase_url;
  static constexpr auto fields() {
    return std::tuple{Arg{"session", &SetSessionArgs::session}, Arg{"supabaseUrl", &SetSessionArgs::supabase_url}};
  }
};

}  // namespace

void register_store_commands(Dispatcher& dispatcher, NativeState& state, EventEmitter& emitter) {
  dispatcher.register_body("load_workspace", [&state](CommandContext&) { return outcome(load_workspace(state)); });
  dispatcher.register_command<SaveWorkspaceArgs>(
      "save_workspace", [&state, &emitter](CommandContext& c, SaveWorkspaceArgs& a) {
        return outcome(save_workspace(state, emitter, c.window_label, a.data, a.expected_hash));
      });
  dispatcher.register_command<GetSessionArgs>("get_session", [&state](CommandContext&, GetSessionArgs& a) {
    return outcome(get_session(state, a.supabase_url));
  });
  dispatcher.register_command<SetSessionArgs>(
      "set_session", [&state, &emitter](CommandContext& c, SetSessionArgs& a) {
        // The label comes from the command context, not from the arguments. The session and the
        // address have the same type, so swapping them would still compile.
        return outcome(set_session(state, emitter, c.window_label, a.session, a.supabase_url));
      });
}

}  // namespace tavik::store
