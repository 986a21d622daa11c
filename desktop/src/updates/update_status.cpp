/*
 * Builds the status object that the update commands answer with and writes it as JSON. It also
 * holds the window check that those commands run first, and the status query, which reads the
 * configuration alone and touches no update state.
 */
#include "updates/update_status.hpp"

#include "config/app_config.hpp"
#include "config/updater_config.hpp"
#include "tavik/json.hpp"

namespace tavik::updates {

Status require_workspace_for_updates(std::string_view label) {
  if (label != "workspace") return fail(UPDATE_DENIED);
  return {};
}

UpdateStatus new_update_status(std::string state) {
  return UpdateStatus{std::move(state), config::package_version(), {}, {}, {}, {}};
}

std::string write_update_status_json(const UpdateStatus& status) {
  json::Writer w;
  w.begin_object();
  w.key("state").string(status.state);
  w.key("currentVersion").string(status.current_version);
  // Pointers avoid copying the texts. An absent value leaves its key out instead of writing null.
  const std::pair<const char*, const std::optional<std::string>*> optional[] = {
      {"updateId", &status.update_id}, {"version", &status.version}, {"notes", &status.notes}, {"date", &status.date}};
  for (const auto& [key, value] : optional) {
    if (value->has_value()) w.key(key).string(**value);
  }
  w.end_object();
  return w.take();
}

CommandOutcome updater_status(std::string_view window_label, std::string_view plugins_json) {
  if (auto allowed = require_workspace_for_updates(window_label); !allowed) return unexpected(reject_native(allowed.error()));
  // A section that fails to load is rejected with its error; only an absent one counts as
  // "not-configured".
  auto endpoints = config::load_updater_config(plugins_json);
  if (!endpoints) return unexpected(reject_native(endpoints.error()));
  return write_update_status_json(new_update_status(endpoints->has_value() ? "ready" : "not-configured"));
}

}  // namespace tavik::updates
