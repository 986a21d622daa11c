/*
 * Rewrites a JSON text in one pass as compact JSON with each object's members in byte order of
 * their keys, without building a tree. A false result means only that the text is left to the full
 * parse, not that it is invalid. The recursive readers share one input position and append to one
 * output, while keys_ and members_ serve as stacks on which each open object owns the top part. On
 * the way, the string values of the outermost "type" and "taskId" are kept decoded.
 */
#include "cloud/sorted_json.hpp"

#include <algorithm>

#include "tavik/utf8.hpp"

namespace tavik::cloud {
namespace {

// Deeper texts are left to the full parse (whose cap is higher).
constexpr std::size_t kMaxDepth = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit in either case, or -1, which the caller must test before using
// it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escaped code point as the JSON library writes it back: the two-character forms it uses, \u00XX for the
// other control characters, everything else as UTF-8.
void put_code_point(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    default: break;
  }
  if (cp < 0x20) {
    out += "\\u00";
    out.push_back(kHex[cp >> 4]);
    out.push_back(kHex[cp & 0xF]);
    return;
  }
  append_utf8(out, cp);
}

// The largest integers the JSON library keeps as integers.
constexpr std::string_view kMaxUnsigned = "18446744073709551615";
// The magnitude without its sign, since number() strips the minus before comparing.
constexpr std::string_view kMaxNegative = "9223372036854775808";

// Compares as text, so nothing can overflow. It needs digits without leading zeros, because only
// then does a shorter text mean a smaller number: 18446744073709551616 has as many digits as the
// maximum but sorts after it, and is refused.
bool fits(std::string_view digits, std::string_view max) {
  return digits.size() < max.size() || (digits.size() == max.size() && digits <= max);
}

}  // namespace

// Appends to out and, on failure, cuts it back to its earlier length. The stacks are cleared first
// because a failed run returns without unwinding them. The has_ flags count only after a true
// result, as a run can set them and fail later.
bool SortedJsonWriter::rewrite(std::string_view text, std::string& out) {
  in_ = text;
  at_ = 0;
  out_ = &out;
  keys_.clear();
  members_.clear();
  has_type_ = false;
  has_task_id_ = false;
  const std::size_t start = out.size();
  skip_white_space();
  const bool ok = value(0);
  skip_white_space();
  if (!ok || at_ != in_.size()) {
    out.resize(start);
    return false;
  }
  return true;
}

void SortedJsonWriter::skip_white_space() {
  while (at_ < in_.size() && (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r')) ++at_;
}

bool SortedJsonWriter::value(std::size_t depth) {
  if (at_ >= in_.size()) return false;
  switch (in_[at_]) {
    case '{': return object(depth);
    case '[': return array(depth);
    case '"': return string(nullptr);
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default: return number();
  }
}

// Does not look at what follows: in "truex" the word is accepted and the caller then fails on the
// "x".
bool SortedJsonWriter::literal(std::string_view word) {
  if (in_.substr(at_, word.size()) != word) return false;
  at_ += word.size();
  out_->append(word);
  return true;
}

bool SortedJsonWriter::number() {
  const std::size_t start = at_;
  const bool negative = in_[at_] == '-';
  if (negative) ++at_;
  if (at_ >= in_.size() || !is_digit(in_[at_])) return false;
  if (in_[at_] == '0') {
    ++at_;
    // A leading zero is invalid; "-0" reads back as 0: both for the full parse.
    if ((at_ < in_.size() && is_digit(in_[at_])) || negative) return false;
  } else {
    while (at_ < in_.size() && is_digit(in_[at_])) ++at_;
  }
  // Fractions and exponents are left to the full parse, because copying their digits might not
  // match how the library writes the number.
  if (at_ < in_.size() && (in_[at_] == '.' || in_[at_] == 'e' || in_[at_] == 'E')) return false;
  const std::string_view digits = in_.substr(start + (negative ? 1 : 0), at_ - start - (negative ? 1 : 0));
  if (!fits(digits, negative ? kMaxNegative : kMaxUnsigned)) return false;
  out_->append(in_.substr(start, at_ - start));
  return true;
}

// Writes the string to the output in escaped form and, if decoded is given, appends its plain
// value there. It appends rather than assigns, which lets object() collect all its keys in one
// buffer.
bool SortedJsonWriter::string(std::string* decoded) {
  std::string& out = *out_;
  ++at_;  // the opening quote
  out.push_back('"');
  while (true) {
    // Copies the longest stretch without quote, backslash or control character in one go, so only
    // escapes are handled singly.
    std::size_t run = at_;
    while (run < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++run;
    }
    const std::string_view plain = in_.substr(at_, run - at_);
    out.append(plain);
    if (decoded != nullptr) decoded->append(plain);
    at_ = run;
    if (at_ >= in_.size() || static_cast<unsigned char>(in_[at_]) < 0x20) return false;
    if (in_[at_] == '"') {
      ++at_;
      out.push_back('"');
      return true;
    }
    // An escape.
    if (at_ + 1 >= in_.size()) return false;
    const char kind = in_[at_ + 1];
    at_ += 2;
    char32_t cp = 0;
    switch (kind) {
      case '"': cp = '"'; break;
      case '\\': cp = '\\'; break;
      case '/': cp = '/'; break;
      case 'b': cp = 0x08; break;
      case 'f': cp = 0x0C; break;
      case 'n': cp = 0x0A; break;
      case 'r': cp = 0x0D; break;
      case 't': cp = 0x09; break;
      case 'u': {
        const auto hex4 = [this](char32_t& unit) {
          if (at_ + 4 > in_.size()) return false;
          unit = 0;
          for (std::size_t i = 0; i < 4; ++i) {
            const int digit = hex_value(in_[at_ + i]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<char32_t>(digit);
          }
          at_ += 4;
          return true;
        };
        if (!hex4(cp)) return false;
        // A low surrogate is valid only after a high one, so one met first is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low = 0;
          if (in_.substr(at_, 2) != "\\u") return false;
          at_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        break;
      }
      default:
        return false;
    }
    put_code_point(out, cp);
    if (decoded != nullptr) append_utf8(*decoded, cp);
  }
}

bool SortedJsonWriter::array(std::size_t depth) {
  // The outermost container has depth 0, so 64 nested levels pass and the 65th is refused; this
  // also bounds the recursion.
  if (depth >= kMaxDepth) return false;
  ++at_;
  out_->push_back('[');
  skip_white_space();
  if (at_ < in_.size() && in_[at_] == ']') {
    ++at_;
    out_->push_back(']');
    return true;
  }
  while (true) {
    if (!value(depth + 1)) return false;
    skip_white_space();
    if (at_ >= in_.size()) return false;
    if (in_[at_] == ',') {
      ++at_;
      out_->push_back(',');
      // After a comma a value must follow: for "[1,]" value() meets the bracket, number() finds no
      // digit, and the text is refused.
      skip_white_space();
      continue;
    }
    if (in_[at_] != ']') return false;
    ++at_;
    out_->push_back(']');
    return true;
  }
}

bool SortedJsonWriter::object(std::size_t depth) {
  if (depth >= kMaxDepth) return false;
  std::string& out = *out_;
  ++at_;
  out.push_back('{');
  // Everything above these marks belongs to this object. Nested objects cut the stacks back to
  // their own marks when they succeed, so this object's members stay contiguous.
  const std::size_t frame = members_.size();
  const std::size_t keys_frame = keys_.size();
  const std::size_t body = out.size();
  skip_white_space();
  if (at_ < in_.size() && in_[at_] == '}') {
    ++at_;
    out.push_back('}');
    return true;
  }
  while (true) {
    if (at_ >= in_.size() || in_[at_] != '"') return false;
    // Written before out_at is taken, so a member's slice never contains its comma and can be
    // moved freely.
    if (members_.size() > frame) out.push_back(',');
    Member member{keys_.size(), 0, out.size(), 0};
    if (!string(&keys_)) return false;
    member.key_size = keys_.size() - member.key_at;
    skip_white_space();
    if (at_ >= in_.size() || in_[at_] != ':') return false;
    ++at_;
    out.push_back(':');
    skip_white_space();
    const std::string_view key(keys_.data() + member.key_at, member.key_size);
    // Decided now because key points into keys_, which may reallocate once value() reads a nested
    // object.
    const bool type = depth == 0 && key == "type";
    const bool task_id = depth == 0 && key == "taskId";
    if ((type || task_id) && at_ < in_.size() && in_[at_] == '"') {
      std::string& into = type ? type_ : task_id_;
      into.clear();
      if (!string(&into)) return false;
      (type ? has_type_ : has_task_id_) = true;
    } else if (!value(depth + 1)) {
      return false;
    }
    member.out_size = out.size() - member.out_at;
    members_.push_back(member);
    skip_white_space();
    if (at_ >= in_.size()) return false;
    if (in_[at_] == ',') {
      ++at_;
      skip_white_space();
      continue;
    }
    if (in_[at_] != '}') return false;
    ++at_;
    break;
  }

  // The members in byte order of their keys; a repeated key is left to the full parse.
  const auto key_of = [this](const Member& m) { return std::string_view(keys_.data() + m.key_at, m.key_size); };
  bool sorted = true;
  for (std::size_t i = frame + 1; i < members_.size(); ++i) {
    const int order = key_of(members_[i - 1]).compare(key_of(members_[i]));
    if (order == 0) return false;
    if (order > 0) sorted = false;
  }
  if (!sorted) {
    order_.clear();
    for (std::size_t i = frame; i < members_.size(); ++i) order_.push_back(i);
    std::sort(order_.begin(), order_.end(),
              [&](std::size_t a, std::size_t b) { return key_of(members_[a]) < key_of(members_[b]); });
    // The first loop sees only neighbours: in a, b, a the repeated key shows up only once the
    // order is sorted.
    for (std::size_t i = 1; i < order_.size(); ++i) {
      if (key_of(members_[order_[i - 1]]) == key_of(members_[order_[i]])) return false;
    }
    // The one scratch buffer is enough, because nested objects have finished with it by now. For
    // {"b":1,"a":2} the order is 1, 0 and the body becomes "a":2,"b":1, the same length as before.
    scratch_.clear();
    for (const std::size_t i : order_) {
      if (!scratch_.empty()) scratch_.push_back(',');
      scratch_.append(out, members_[i].out_at, members_[i].out_size);
    }
    out.replace(body, out.size() - body, scratch_);
  }
  out.push_back('}');
  members_.resize(frame);
  keys_.resize(keys_frame);
  return true;
}

}  // namespace tavik::cloud
