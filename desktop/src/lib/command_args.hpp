#pragma once
// Decoding a command's arguments by key and kind. A refused argument gives the channel's argument error:
// "invalid args `<key>` for command `<command>`: <reason>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/command_call.hpp"

namespace tavik {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, json::Json& object) : command_(command), object_(object) {}

  // Parses the raw arguments text; anything but a JSON object is refused.
  static Expected<json::Json, Rejection> parse(std::string_view command, const std::string& text);
  // The same from the pieces in which the text arrived, without joining them: strings are decoded once, straight
  // into the values the command takes. With `secret`, the copies of the text made on the way are overwritten.
  static Expected<json::Json, Rejection> parse(std::string_view command, const ArgsText& text, bool secret);

  Expected<std::string, Rejection> text(std::string_view key);
  Expected<std::optional<std::string>, Rejection> optional_text(std::string_view key);
  Expected<bool, Rejection> boolean(std::string_view key);
  Expected<std::uint32_t, Rejection> u32(std::string_view key);
  // A required list of texts.
  Expected<std::vector<std::string>, Rejection> text_list(std::string_view key);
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

// A record or list argument, required: it points into the parsed arguments and may be moved from. The
// command's own reader checks it and words its refusal with CommandArgs::error.
struct RecordArg {
  json::Json* value = nullptr;
};
// A record or list argument, optional: nullptr when absent or null.
struct OptionalRecordArg {
  json::Json* value = nullptr;
};
// A record or list argument read by the command's own reader, required: `Reader` takes the JSON value (and
// may move from it) and gives the value or the reason it is refused, which becomes the argument error.
template <class T, auto Reader>
struct ReadArg {
  T value{};
};
// The same, optional: no value when the argument is absent or null.
template <class T, auto Reader>
struct OptionalReadArg {
  std::optional<T> value;
};

// One argument of a command: its camelCase key and the member of the command's argument struct it fills.
// The member's type gives the kind: std::string (text, required), std::optional<std::string> (text,
// optional), bool (boolean, required), std::uint32_t (unsigned 32-bit number, required),
// std::vector<std::string> (list of texts, required), RecordArg, OptionalRecordArg, ReadArg and
// OptionalReadArg.
template <class Args, class Member>
struct Arg {
  std::string_view key;
  Member Args::*member;
};

namespace command_args_detail {

inline Expected<void, Rejection> read(CommandArgs& args, std::string_view key, std::string& out) {
  auto v = args.text(key);
  if (!v) return unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}
inline Expected<void, Rejection> read(CommandArgs& args, std::string_view key, std::optional<std::string>& out) {
  auto v = args.optional_text(key);
  if (!v) return unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}
inline Expected<void, Rejection> read(CommandArgs& args, std::string_view key, bool& out) {
  auto v = args.boolean(key);
  if (!v) return unexpected(std::move(v).error());
  out = *v;
  return {};
}
inline Expected<void, Rejection> read(CommandArgs& args, std::string_view key, std::uint32_t& out) {
  auto v = args.u32(key);
  if (!v) return unexpected(std::move(v).error());
  out = *v;
  return {};
}
inline Expected<void, Rejection> read(CommandArgs& args, std::string_view key, RecordArg& out) {
  auto v = args.value(key);
  if (!v) return unexpected(std::move(v).error());
  out.value = *v;
  return {};
}
inline Expected<void, Rejection> read(CommandArgs& args, std::string_view key, OptionalRecordArg& out) {
  out.value = args.optional_value(key);
  return {};
}
inline Expected<void, Rejection> read(CommandArgs& args, std::string_view key, std::vector<std::string>& out) {
  auto v = args.text_list(key);
  if (!v) return unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}
template <class T, auto Reader>
Expected<void, Rejection> read(CommandArgs& args, std::string_view key, ReadArg<T, Reader>& out) {
  auto v = args.value(key);
  if (!v) return unexpected(std::move(v).error());
  auto value = Reader(**v);
  if (!value) return unexpected(args.error(key, value.error()));
  out.value = std::move(*value);
  return {};
}
template <class T, auto Reader>
Expected<void, Rejection> read(CommandArgs& args, std::string_view key, OptionalReadArg<T, Reader>& out) {
  json::Json* v = args.optional_value(key);
  if (v == nullptr) return {};
  auto value = Reader(*v);
  if (!value) return unexpected(args.error(key, value.error()));
  out.value = std::move(*value);
  return {};
}

}  // namespace command_args_detail

// Decodes a command's arguments into `Args`, whose static `fields()` gives its arguments as a tuple of Arg in
// the order they are decoded. The first refused argument is the answer, with the dispatcher's texts.
template <class Args>
Expected<Args, Rejection> decode_args(CommandArgs& args) {
  Args out{};
  std::optional<Rejection> refused;
  std::apply(
      [&](const auto&... field) {
        auto read_one = [&](const auto& f) {
          if (refused) return;
          auto read = command_args_detail::read(args, f.key, out.*(f.member));
          if (!read) refused = std::move(read).error();
        };
        (read_one(field), ...);
      },
      Args::fields());
  if (refused) return unexpected(std::move(*refused));
  return out;
}

}  // namespace tavik
