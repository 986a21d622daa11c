#pragma once
// JSON from outside: a parser with a depth cap and optional refusal of duplicate keys, a reader for records
// decoded field by field, and a writer that keeps the declared field order.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tavik/result.hpp"

namespace tavik::json {

using Json = nlohmann::json;

inline constexpr std::size_t kDefaultMaxDepth = 128;

struct ParseOptions {
  std::size_t max_depth = kDefaultMaxDepth;  // arrays and objects nested deeper are refused
  bool reject_duplicate_keys = true;
};

// The reason text of a failure reads like "duplicate field `x`" or "nesting deeper than 128 levels".
Expected<Json, std::string> parse(std::string_view text, const ParseOptions& options = {});

// Type name of a value, as used in reasons ("a string", "an integer", ...).
std::string describe(const Json& value);

// Decodes one JSON object field by field. Every accessor returns a reason text on failure.
class ObjectReader {
 public:
  // Fails unless value is an object.
  static Expected<ObjectReader, std::string> of(const Json& value);

  // Absent member: "missing field `name`".
  Expected<std::string, std::string> string(std::string_view name);
  Expected<std::optional<std::string>, std::string> optional_string(std::string_view name);
  Expected<bool, std::string> boolean(std::string_view name);
  Expected<std::optional<bool>, std::string> optional_boolean(std::string_view name);
  Expected<std::int64_t, std::string> integer(std::string_view name, std::int64_t min, std::int64_t max);
  Expected<std::optional<std::int64_t>, std::string> optional_integer(std::string_view name, std::int64_t min,
                                                                        std::int64_t max);
  // The member's value as it stands, or null when absent.
  const Json* member(std::string_view name);

  // For records that refuse unknown fields: the first member not read so far is refused.
  Expected<void, std::string> deny_unknown(std::initializer_list<std::string_view> expected) const;

 private:
  explicit ObjectReader(const Json& object) : object_(&object) {}
  const Json* take(std::string_view name);
  const Json* object_;
  std::vector<std::string> seen_;
};

// Writes JSON text in the order the fields are given. Strings are escaped only where JSON requires it;
// text that is not valid UTF-8 has each bad sequence replaced by U+FFFD.
class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& string(std::string_view text);
  Writer& boolean(bool value);
  Writer& integer(std::int64_t value);
  Writer& unsigned_integer(std::uint64_t value);
  Writer& number(double value);
  Writer& null();
  // A value that is already JSON text.
  Writer& raw(std::string_view json_text);
  // Convenience for members: key then value.
  template <class F>
  Writer& member(std::string_view name, F&& write_value) {
    key(name);
    write_value(*this);
    return *this;
  }

  std::string& buffer() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool after_key_ = false;
};

// Appends text as a JSON string literal (with quotes).
void append_quoted(std::string& out, std::string_view text);
// The same without the quotes, for a literal written in pieces that are cut between UTF-8 characters.
void append_escaped(std::string& out, std::string_view text);
// The same for text that must be well-formed UTF-8 (where append_escaped writes U+FFFD for a byte that starts
// no well-formed character, this stops there with false, and out holds only part of the text).
bool append_escaped_utf8(std::string& out, std::string_view text);
// The first position from `from` on whose byte a JSON string cannot hold as it stands: a quote, a backslash,
// a control character or a byte that starts no well-formed UTF-8 sequence; text.size() when there is none.
std::size_t plain_text_end(std::string_view text, std::size_t from);

// Appends the member `version` with the value to an object being written (the small versioned records).
void write_version_field(Writer& writer, std::uint8_t value);

}  // namespace tavik::json
