/*
 * Pairs error codes with messages and renders them as an ordered JSON object, as compact JSON text
 * that also fills an event payload, or as a plain `code: message` line.
 */
#include "tavik/error.hpp"

#include <fmt/format.h>

#include "tavik/json.hpp"

namespace tavik {

NativeError new_native_error(std::string_view code, std::string_view message) {
  return NativeError{code, std::string(message)};
}

NativeError make_error(const ErrorKind& kind) { return new_native_error(kind.code, kind.message); }

nlohmann::ordered_json native_error_reply(const NativeError& error) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["code"] = std::string(error.code);
  reply["message"] = error.message;
  return reply;
}

// The streaming writer builds the text without a DOM; bytes that are not well-formed UTF-8 come
// out as U+FFFD.
std::string native_error_json(const NativeError& error) {
  json::Writer w;
  w.begin_object();
  w.key("code").string(error.code);
  w.key("message").string(error.message);
  w.end_object();
  return w.take();
}

EventPayload native_error_event_payload(std::string_view event, const NativeError& error) {
  return EventPayload{std::string(event), native_error_json(error)};
}

std::string display_native_error(const NativeError& error) { return fmt::format("{}: {}", error.code, error.message); }

}  // namespace tavik
