/*
 * Connects the update commands to the running program. system_update_services bundles the settings
 * source, the clock and the install step, and register_updates_commands hands that bundle to the
 * handlers, which pass on the calling window's label.
 */
#include "updates/updates_commands.hpp"

#include <cstdlib>

#include "config/app_config.hpp"
#include "lib/command_args.hpp"
#include "tavik/json.hpp"
#include "updates/installer.hpp"
#include "updates/update_status.hpp"

namespace tavik::updates {

namespace {

struct InstallArgs {
  std::string update_id;
  static constexpr auto fields() { return std::tuple{Arg{"updateId", &InstallArgs::update_id}}; }
};

// A non-empty test section is inserted as raw text under "updater", so it must itself be valid
// JSON.
std::string builtin_plugins_json() {
#ifdef TAVIK_TEST_HOOKS
  // Test builds: the real-program tests hand their own updater section in the environment.
  if (const char* section = std::getenv("TAVIK_TEST_UPDATER_SECTION"); section != nullptr && section[0] != '\0') {
    json::Writer w;
    w.begin_object().key("updater").raw(section).end_object();
    return w.take();
  }
#endif
  return config::plugins_json();
}

}  // namespace

// The install step keeps a reference to `native`, which must therefore outlive the returned
// services.
std::shared_ptr<UpdateServices> system_update_services(UpdateState& state, NativeState& native) {
  return std::make_shared<UpdateServices>(UpdateServices{
      state,
      builtin_plugins_json,
      [] { return SteadyClock::now(); },
      [&native](const std::vector<std::uint8_t>& file, std::string_view version) -> Status {
        auto root = find_install_root(running_program_path());
        if (!root) return unexpected(root.error());
        // A failed install returns here, so the restart is attempted only once the new release is
        // in place.
        if (auto installed = install_release(*root, version, file); !installed) return installed;
        return restart_program(native.store_lock, *root / "current" / "tavik");
      }});
}

// Each handler holds its own shared_ptr copy, which keeps the services alive as long as the
// handler is registered.
void register_updates_commands(Dispatcher& dispatcher, std::shared_ptr<UpdateServices> services) {
  dispatcher.register_body("updater_status",
                           [services](CommandContext& c) { return updater_status(c.window_label, services->plugins_json()); });
  dispatcher.register_body("updater_check",
                           [services](CommandContext& c) { return updater_check(c.window_label, *services); });
  dispatcher.register_command<InstallArgs>("updater_install", [services](CommandContext& c, const InstallArgs& args) {
    return updater_install(c.window_label, args.update_id, *services);
  });
}

}  // namespace tavik::updates
