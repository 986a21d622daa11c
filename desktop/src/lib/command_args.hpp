#pragma once
// Decoding a command's arguments by key and kind. A refused argument gives the channel's argument error:
// "invalid args `<key>` for command `<command>`: <reason>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_call.hpp"

namespace tavik {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, json::Json& object) : command_(command), object_(object) {}

  // Parses the raw arguments text; anything but a JSON object is refused.
  static Expected<json::Json, Rejection> parse(std::string_view command, const std::string& text);

  Expected<std::string, Rejection> text(std::string_view key);
  Expected<std::optional<std::string>, Rejection> optional_text(std::string_view key);
  Expected<bool, Rejection> boolean(std::string_view key);
  Expected<std::uint32_t, Rejection> u32(std::string_view key);
  // A required record or list: present and not null. The value may be moved from.
  Expected<json::Json*, Rejection> value(std::string_view key);
  // An optional record or list: nullptr when absent or null.
  json::Json* optional_value(std::string_view key);

  // The argument error for a key, with the reason given by a record's own reader.
  Rejection error(std::string_view key, std::string_view reason) const;
  std::string_view command() const { return command_; }

 private:
  json::Json* find(std::string_view key);
  std::string_view command_;
  json::Json& object_;
};

}  // namespace tavik
