#include "lib/command_args.hpp"

#include <fmt/format.h>

#include "tavik/json_escape.hpp"
#include "tavik/memory_advice.hpp"
#include "tavik/secret.hpp"
#include "tavik/utf8.hpp"

namespace tavik {
namespace {

// The arguments text read front to back across the pieces in which it arrived. Each piece but the last is let
// go as soon as the cursor has passed it: never read again, so that a large body and the strings decoded from it
// are not held whole side by side.
class PieceCursor {
 public:
  explicit PieceCursor(const ArgsText& text) : text_(text), pieces_(text.pieces()) {
    for (const auto piece : pieces_) left_ += piece.size();
    settle();
  }
  // Whether a piece was let go: the text is then only whole when read again.
  bool let_go_any() const { return let_go_any_; }
  bool at_end() const { return index_ == pieces_.size(); }
  std::size_t left() const { return left_; }
  // What is left of the current piece.
  std::string_view run() const { return at_end() ? std::string_view() : pieces_[index_].substr(at_); }
  void skip(std::size_t n) {
    at_ += n;
    left_ -= n;
    settle();
  }
  bool next(char& c) {
    if (at_end()) return false;
    c = pieces_[index_][at_];
    skip(1);
    return true;
  }
  bool peek(char& c) const {
    if (at_end()) return false;
    c = pieces_[index_][at_];
    return true;
  }

 private:
  void settle() {
    while (index_ < pieces_.size() && at_ >= pieces_[index_].size()) {
      if (index_ + 1 < pieces_.size()) {
        text_.let_go(index_);
        let_go_any_ = true;
      }
      ++index_;
      at_ = 0;
    }
  }
  const ArgsText& text_;
  const std::vector<std::string_view>& pieces_;
  bool let_go_any_ = false;
  std::size_t index_ = 0;
  std::size_t at_ = 0;
  std::size_t left_ = 0;
};

// Strings at least this long are decoded into a buffer reserved for the rest of the text and advised for
// huge pages.
constexpr std::size_t kLargeString = std::size_t{4} << 20;

// Reads the arguments object straight from the pieces: each string decoded once into its own buffer, which the
// command may then take; any other value is parsed by the general reader from its own text. Whatever this
// reader does not take as it stands (a malformed or unusual text, a repeated key) is left to the general
// reader of the whole text, which gives the verdict and the error text.
class PieceReader {
 public:
  PieceReader(const ArgsText& text, bool secret) : in_(text), secret_(secret) {}
  bool let_go_any() const { return in_.let_go_any(); }

  std::optional<json::Json> object() {
    json::Json out = json::Json::object();
    char c = 0;
    skip_space();
    if (!in_.next(c) || c != '{') return std::nullopt;
    skip_space();
    if (in_.peek(c) && c == '}') {
      in_.skip(1);
    } else {
      while (true) {
        if (!in_.next(c) || c != '"') return std::nullopt;
        auto key = string();
        if (!key || out.contains(*key)) return std::nullopt;
        skip_space();
        if (!in_.next(c) || c != ':') return std::nullopt;
        skip_space();
        auto value = this->value();
        if (!value) return std::nullopt;
        out[*key] = std::move(*value);
        skip_space();
        if (!in_.next(c)) return std::nullopt;
        if (c == '}') break;
        if (c != ',') return std::nullopt;
        skip_space();
      }
    }
    skip_space();
    if (!in_.at_end()) return std::nullopt;
    return out;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_space() {
    char c = 0;
    while (in_.peek(c) && is_space(c)) in_.skip(1);
  }

  std::optional<json::Json> value() {
    char c = 0;
    if (!in_.peek(c)) return std::nullopt;
    if (c == '"') {
      in_.skip(1);
      auto text = string();
      if (!text) return std::nullopt;
      return json::Json(std::move(*text));
    }
    // Numbers, literals, lists and records: their text up to the comma or brace that ends them.
    std::string text;
    std::size_t depth = 0;
    bool quoted = false, escaped = false;
    while (in_.peek(c)) {
      if (quoted) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
      text.push_back(c);
      in_.skip(1);
    }
    // The object around the value is one level already.
    auto parsed = json::parse(text, json::ParseOptions{json::kDefaultMaxDepth - 1, true});
    if (secret_) secure_zero(text.data(), text.size());
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
  }

  // A string after its opening quote, up to and with its closing quote.
  std::optional<std::string> string() {
    std::string out;
    if (in_.left() >= kLargeString) {
      out.reserve(in_.left());
      advise_huge_pages(out.data(), out.capacity());
    }
    while (true) {
      const std::string_view run = in_.run();
      if (run.empty()) return std::nullopt;
      const std::size_t plain = json::plain_text_end(run, 0);
      out.append(run.data(), plain);
      in_.skip(plain);
      if (plain == run.size()) continue;
      char c = 0;
      in_.next(c);
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"') break;
      if (c == '\\') {
        if (!escape(out)) return std::nullopt;
      } else if (byte < 0x20 || !character(byte, out)) {
        return std::nullopt;
      }
    }
    // A short string read where a long text followed gives its reservation back.
    if (out.capacity() >= kLargeString && out.capacity() > 2 * out.size()) out.shrink_to_fit();
    return out;
  }

  // A character of two to four bytes after its first, cut where two pieces meet (or not well-formed: then
  // false). Its bytes are taken one at a time until they make a whole character.
  bool character(unsigned char first, std::string& out) {
    char bytes[4] = {static_cast<char>(first)};
    std::size_t length = 1;
    char c = 0;
    while (length < 4 && in_.peek(c) && (static_cast<unsigned char>(c) & 0xC0) == 0x80) {
      in_.skip(1);
      bytes[length++] = c;
      if (utf8_sequence_length(std::string_view(bytes, length), 0) == length) {
        out.append(bytes, length);
        return true;
      }
    }
    return false;
  }

  bool escape(std::string& out) {
    const auto code = json::decode_escape([this](char& c) { return in_.next(c); });
    if (!code) return false;
    append_utf8(out, *code);
    return true;
  }

  PieceCursor in_;
  bool secret_;
};

}  // namespace

Expected<json::Json, Rejection> CommandArgs::parse(std::string_view command, const ArgsText& text, bool secret) {
  // A call without a text has no arguments.
  if (text.empty()) return json::Json::object();
  std::string whole;
  {
    PieceReader reader(text, secret);
    if (auto read = reader.object()) return std::move(*read);
    if (!reader.let_go_any()) {
      for (const auto piece : text.pieces()) whole.append(piece);
    } else if (!text.read_again(whole)) {
      if (secret) secure_zero(whole.data(), whole.size());
      return unexpected(reject_text(fmt::format("invalid args for command `{}`: the arguments could not be read", command)));
    }
  }
  auto parsed = parse(command, whole);
  if (secret) secure_zero(whole.data(), whole.size());
  return parsed;
}

Expected<json::Json, Rejection> CommandArgs::parse(std::string_view command, const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) {
    return unexpected(reject_text(fmt::format("invalid args for command `{}`: {}", command, parsed.error())));
  }
  if (!parsed->is_object()) {
    return unexpected(reject_text(
        fmt::format("invalid args for command `{}`: invalid type: {}, expected a map", command,
                    json::describe(*parsed))));
  }
  return std::move(parsed).value();
}

Rejection CommandArgs::error(std::string_view key, std::string_view reason) const {
  return reject_text(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

json::Json* CommandArgs::find(std::string_view key) {
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

namespace {
std::string missing(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}
}  // namespace

Expected<std::string, Rejection> CommandArgs::text(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (!v->is_string()) return unexpected(error(key, fmt::format("invalid type: {}, expected a string", json::describe(*v))));
  return std::move(v->get_ref<std::string&>());
}

Expected<std::optional<std::string>, Rejection> CommandArgs::optional_text(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return unexpected(error(key, fmt::format("invalid type: {}, expected a string", json::describe(*v))));
  return std::optional<std::string>{std::move(v->get_ref<std::string&>())};
}

Expected<bool, Rejection> CommandArgs::boolean(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (!v->is_boolean()) return unexpected(error(key, fmt::format("invalid type: {}, expected a boolean", json::describe(*v))));
  return v->get<bool>();
}

Expected<std::uint32_t, Rejection> CommandArgs::u32(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= UINT32_MAX) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v->get<std::int64_t>());
  }
  if (v->is_number_integer() || v->is_number_unsigned()) {
    return unexpected(error(key, fmt::format("invalid value: {}, expected u32", json::describe(*v))));
  }
  return unexpected(error(key, fmt::format("invalid type: {}, expected u32", json::describe(*v))));
}

Expected<std::vector<std::string>, Rejection> CommandArgs::text_list(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (!v->is_array()) return unexpected(error(key, fmt::format("invalid type: {}, expected a sequence", json::describe(*v))));
  std::vector<std::string> texts;
  texts.reserve(v->size());
  for (json::Json& element : *v) {
    if (!element.is_string()) {
      return unexpected(error(key, fmt::format("invalid type: {}, expected a string", json::describe(element))));
    }
    texts.push_back(std::move(element.get_ref<std::string&>()));
  }
  return texts;
}

Expected<json::Json*, Rejection> CommandArgs::value(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  return v;
}

json::Json* CommandArgs::optional_value(std::string_view key) {
  json::Json* v = find(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

}  // namespace tavik
