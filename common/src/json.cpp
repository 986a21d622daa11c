/*
 * Reads and writes JSON under stricter rules than the library's defaults. Incoming text is turned
 * into a DOM by SAX callbacks that can refuse deep nesting and repeated keys, and an object reader
 * then takes typed fields out of it, noting each name asked for so that leftovers can be reported
 * at the end. Outgoing text skips the DOM: the writer appends straight to a string and tracks
 * commas itself. Both its keys and its strings go through one escaping routine, which copies long
 * plain runs whole and handles only the remaining bytes singly. Failures on the reading side come
 * back as message strings.
 */
#include "tavik/json.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tavik/utf8.hpp"

namespace tavik::json {
namespace {

// Builds a DOM while refusing nesting beyond the cap and (optionally) repeated keys. nlohmann's own parser
// loop is iterative, so the cap is the only thing that bounds recursion later (dump, copy, destruction).
class StrictBuilder {
 public:
  // Both arguments are kept by reference, so they must outlive the builder.
  StrictBuilder(Json& root, const ParseOptions& options) : root_(root), options_(options) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    // A key arrives only while an object is open, so the top of the stack is that object. For
    // {"a":1,"a":2} the second `a` ends the parse here; with the option off, the later value
    // replaces the earlier one in place().
    if (options_.reject_duplicate_keys && stack_.back()->contains(k)) {
      return fail(fmt::format("duplicate field `{}`", k));
    }
    key_ = std::move(k);
    return true;
  }
  // The library's messages start with a bracketed exception id, which is cut off up to and
  // including "] ". Returning false ends the parse without a throw.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (reason_.empty()) {
      std::string what = ex.what();
      const auto close_bracket = what.find("] ");
      reason_ = close_bracket == std::string::npos ? what : what.substr(close_bracket + 2);
    }
    return false;
  }

  const std::string& reason() const { return reason_; }

 private:
  bool fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }
  // Attaches a value at the root, at the end of the open array or under the pending key, and
  // returns its address. That address stays valid while the value is open: its parent gains no
  // further element until the child is closed and popped, so growth of an array cannot move a
  // container still on the stack.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(Json&& container) {
    // Only containers count, and the check comes before the new one is placed. With max_depth 2,
    // [[1]] is accepted, while the third bracket of [[[1]]] finds two entries on the stack and
    // fails.
    if (stack_.size() >= options_.max_depth) {
      return fail(fmt::format("nesting deeper than {} levels", options_.max_depth));
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  const ParseOptions& options_;
  // The open containers from the outermost in, as pointers into the tree under root_.
  std::vector<Json*> stack_;
  // One pending key is enough for all levels: place() uses it when a nested container opens,
  // before that container can deliver a key of its own.
  std::string key_;
  // The first failure wins; later ones leave it as it is.
  std::string reason_;
};

std::string quoted_name(std::string_view name) { return fmt::format("`{}`", name); }



}  // namespace

Expected<Json, std::string> parse(std::string_view text, const ParseOptions& options) {
  // nlohmann's reader takes a NUL byte for the end of the input and would accept the value before it,
  // whatever follows. A NUL is never white space and may not stand raw inside a string, so any NUL makes the
  // text invalid.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return unexpected(fmt::format("invalid JSON: NUL byte at offset {}", nul));
  }
  Json root;
  StrictBuilder builder(root, options);
  // The last argument makes the parse strict: anything but white space after the value is an
  // error. On failure the partly built root is dropped and only the reason is returned.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    std::string reason = builder.reason().empty() ? std::string("invalid JSON") : builder.reason();
    return unexpected(std::move(reason));
  }
  return root;
}

// Words a value for the "invalid type" messages. Numbers and booleans show their value; strings,
// arrays and objects are named by type only, so their content stays out of the message.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

Expected<ObjectReader, std::string> ObjectReader::of(const Json& value) {
  if (!value.is_object()) return unexpected(fmt::format("invalid type: {}, expected a map", describe(value)));
  return ObjectReader(value);
}

const Json* ObjectReader::take(std::string_view name) {
  // Noted even when the field is absent, because deny_unknown() goes by the names asked for. Every
  // typed getter comes through here.
  seen_.emplace_back(name);
  const auto it = object_->find(name);
  return it == object_->end() ? nullptr : &*it;
}

// A missing field gives a null pointer, a field holding JSON null a pointer to that value, so the
// caller can tell the two apart.
const Json* ObjectReader::member(std::string_view name) { return take(name); }

Expected<std::string, std::string> ObjectReader::string(std::string_view name) {
  const Json* v = take(name);
  if (v == nullptr) return unexpected(fmt::format("missing field {}", quoted_name(name)));
  if (!v->is_string()) return unexpected(fmt::format("invalid type: {}, expected a string", describe(*v)));
  return v->get<std::string>();
}

Expected<std::optional<std::string>, std::string> ObjectReader::optional_string(std::string_view name) {
  const Json* v = take(name);
  // Absent and null both read as empty; the required getter above refuses null as a wrong type.
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return unexpected(fmt::format("invalid type: {}, expected a string", describe(*v)));
  return std::optional<std::string>{v->get<std::string>()};
}

Expected<bool, std::string> ObjectReader::boolean(std::string_view name) {
  const Json* v = take(name);
  if (v == nullptr) return unexpected(fmt::format("missing field {}", quoted_name(name)));
  if (!v->is_boolean()) return unexpected(fmt::format("invalid type: {}, expected a boolean", describe(*v)));
  return v->get<bool>();
}

Expected<std::optional<bool>, std::string> ObjectReader::optional_boolean(std::string_view name) {
  const Json* v = take(name);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return unexpected(fmt::format("invalid type: {}, expected a boolean", describe(*v)));
  return std::optional<bool>{v->get<bool>()};
}

namespace {
Expected<std::int64_t, std::string> integer_in_range(const Json& v, std::int64_t min, std::int64_t max) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (max < 0 || u > static_cast<std::uint64_t>(max)) {
      return unexpected(fmt::format("invalid value: integer `{}`, expected an integer from {} to {}", u, min, max));
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < min || i > max) {
      return unexpected(fmt::format("invalid value: integer `{}`, expected an integer from {} to {}", i, min, max));
    }
    return i;
  }
  // Floating point values end here even when they are whole: the parser stores 1.0 and 1e3 as
  // floats, and integers too large for 64 bits as well.
  return unexpected(fmt::format("invalid type: {}, expected an integer", describe(v)));
}
}  // namespace

Expected<std::int64_t, std::string> ObjectReader::integer(std::string_view name, std::int64_t min, std::int64_t max) {
  const Json* v = take(name);
  if (v == nullptr) return unexpected(fmt::format("missing field {}", quoted_name(name)));
  return integer_in_range(*v, min, max);
}

Expected<std::optional<std::int64_t>, std::string> ObjectReader::optional_integer(std::string_view name,
                                                                                  std::int64_t min, std::int64_t max) {
  const Json* v = take(name);
  if (v == nullptr || v->is_null()) return std::optional<std::int64_t>{};
  auto value = integer_in_range(*v, min, max);
  // Wrapped anew because the two results differ in their value type.
  if (!value) return unexpected(std::move(value).error());
  return std::optional<std::int64_t>{*value};
}

// Call it after every field has been asked for, since a field not yet read counts as unknown. The
// list given only words the message and does not decide: after reading just `a` from
// {"a":1,"b":2}, `b` is refused even if the list names it.
Expected<void, std::string> ObjectReader::deny_unknown(std::initializer_list<std::string_view> expected) const {
  for (const auto& [name, value] : object_->items()) {
    if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) continue;
    std::string list;
    for (const auto e : expected) {
      if (!list.empty()) list += ", ";
      list += quoted_name(e);
    }
    return unexpected(fmt::format("unknown field {}, expected one of {}", quoted_name(name), list));
  }
  return {};
}

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

namespace {

// The first position from `from` on whose byte a JSON string cannot hold as it stands, counting every byte of a
// multi-byte character as such. Sixteen bytes at a time where the processor has SSE2, else eight.
std::size_t plain_ascii_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= text.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Compared as signed bytes, every byte from 0x80 up is below a blank too.
    const __m128i attention = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                           _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first byte to stop at. For
    // a block starting ab" the mask ends in 100, and the result is i + 2.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(attention));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // Sets a high bit when some byte is zero. XOR with a repeated character turns each match into
  // zero, which reduces the search for a quote or backslash to this test. A borrow may also mark a
  // byte above a real match, which does no harm: only whether anything was found is used, and the
  // loop below finds the exact place.
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A byte below 0x20, a quote, a backslash or a high bit anywhere in the eight: look byte by byte.
    const std::uint64_t attention =
        ((word - kOnes * 0x20) & ~word) | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) | word;
    if ((attention & kHigh) != 0) break;
    i += 8;
  }
#endif
  // Takes the tail too short for a whole block and, without SSE2, the block in which something was
  // found.
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
    ++i;
  }
  return i;
}

}  // namespace

// Steps over well-formed multi-byte characters, so it stops only at a control byte, a quote, a
// backslash, a malformed byte or the end. For the bytes C3 A9 0A the ASCII scan stops at 0, the
// two-byte character is skipped, and the result is 2, the newline.
std::size_t plain_text_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (;;) {
    i = plain_ascii_end(text, i);
    if (i >= text.size() || static_cast<unsigned char>(text[i]) < 0x80) return i;
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return i;
    i += length;
  }
}

namespace {

// A byte that starts no well-formed character becomes U+FFFD when `replace`; else the call ends there with
// false.
bool escape_appending(std::string& out, std::string_view text, bool replace) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the longest run that needs no attention in one go: well-formed characters stand as they are.
    const std::size_t run = plain_text_end(text, i);
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\t': out.append("\\t", 2); break;
      default:
        if (c >= 0x80) {
          if (!replace) return false;
          append_utf8(out, 0xFFFD);  // a byte that starts no well-formed character
        } else {
          out.append("\\u00", 4);
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        }
    }
    // Moves one byte on even after a malformed one, so each such byte gets its own replacement: a
    // text ending in the cut-off sequence E2 82 yields two U+FFFD.
    ++i;
  }
  return true;
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) { (void)escape_appending(out, text, true); }

// On false, `out` already holds the escaped text up to the bad byte; a caller that needs all or
// nothing must cut it back itself.
bool append_escaped_utf8(std::string& out, std::string_view text) { return escape_appending(out, text, false); }

// Puts the comma where one is due. `first_` has one flag per open container, true until something
// is written in it. In {"a":1,"b":2} the key `a` clears the flag, its value only uses up
// after_key_, and the key `b` gets the comma. Outside any container nothing separates two values.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}
// Each end must match an earlier begin of the same kind. Nothing checks this, and popping an empty
// stack is undefined behaviour.
Writer& Writer::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}
Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}
Writer& Writer::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}
// The comma belongs to the key, not its value. Exactly one value must follow before the next key
// or the end of the object.
Writer& Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}
Writer& Writer::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
  return *this;
}
Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}
Writer& Writer::integer(std::int64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}
Writer& Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}
Writer& Writer::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    out_ += "null";  // JSON has no infinities or NaN
  } else {
    // The library's dump gives digits that read back as the same double and keeps a whole number
    // recognisable as a float: 1.0 is written as 1.0, not 1.
    out_ += Json(value).dump();
  }
  return *this;
}
Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}
// The text goes in unescaped and unchecked, so it must be exactly one complete JSON value; the
// commas around it are still handled.
Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_.append(json_text);
  return *this;
}

// Needs an open object. The byte widens to 64 bits on the way, so 3 is written as the number 3 and
// not as a character.
void write_version_field(Writer& writer, std::uint8_t value) { writer.key("version").unsigned_integer(value); }

}  // namespace tavik::json
