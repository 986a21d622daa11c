#pragma once
// The update status record and the inline updater_status command.

#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"
#include "tavik/error.hpp"

namespace tavik::updates {

inline constexpr ErrorKind UPDATE_DENIED{"UPDATE_DENIED", "Updates sind nur im Tavik-Arbeitsbereich verfügbar."};

struct UpdateStatus {
  std::string state;  // "not-configured", "ready", "up-to-date" or "available"
  std::string current_version;
  std::optional<std::string> update_id;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// Accepted only for the window labelled exactly "workspace".
Status require_workspace_for_updates(std::string_view label);
UpdateStatus new_update_status(std::string state);
// Keys in the record's order; absent members are left out.
std::string write_update_status_json(const UpdateStatus& status);

// updater_status: never contacts the update service and never touches the update state.
CommandOutcome updater_status(std::string_view window_label);

}  // namespace tavik::updates
