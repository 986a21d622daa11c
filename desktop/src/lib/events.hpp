#pragma once
// Sending named events ("tavik:" and kebab-case words) with JSON payloads to the windows.

#include <string>
#include <string_view>

#include "tavik/error.hpp"

namespace tavik {

inline constexpr std::string_view kBarLabel = "bar";
inline constexpr std::string_view kWorkspaceLabel = "workspace";

// True for "tavik:" followed by lower-case words joined by single hyphens.
bool valid_event_name(std::string_view name);

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // The payload is JSON text. Emitting to a label that no window has counts as success.
  virtual Status emit_to_window(std::string_view label, std::string_view event, std::string payload_json) = 0;
  virtual Status emit_to_all_windows(std::string_view event, std::string payload_json) = 0;
};

}  // namespace tavik
