/*
 * Checks an event name in one pass: after the prefix, "run-done2" passes, while an empty rest,
 * "-a", "a-" and "a--b" fail.
 */
#include "lib/events.hpp"

namespace tavik {

bool valid_event_name(std::string_view name) {
  constexpr std::string_view kPrefix = "tavik:";
  if (!name.starts_with(kPrefix)) return false;
  const std::string_view rest = name.substr(kPrefix.size());
  if (rest.empty() || rest.front() == '-' || rest.back() == '-') return false;
  char previous = '\0';
  for (const char c : rest) {
    const bool word_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word_char && c != '-') return false;
    // Hyphens at either end were refused above, leaving doubled ones.
    if (c == '-' && previous == '-') return false;
    previous = c;
  }
  return true;
}

}  // namespace tavik
