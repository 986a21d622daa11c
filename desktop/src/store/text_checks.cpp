#include "store/text_checks.hpp"

#include <cstdint>
#include <cstring>

#include <vector>

namespace tavik::store {
namespace {

// A JSON grammar check in one pass without building anything: containers are tracked on a small explicit
// stack, strings are scanned in runs, and the UTF-8 of string contents is checked on the way.
class JsonScanner {
 public:
  JsonScanner(std::string_view text, std::optional<std::size_t> max_depth)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), max_depth_(max_depth) {}

  bool run() {
    bool need_value = true;
    while (true) {
      if (need_value) {
        skip_ws();
        if (p_ >= n_) return false;
        const unsigned char c = s_[p_];
        if (c == '{' || c == '[') {
          const bool object = c == '{';
          ++p_;
          stack_.push_back(object ? 1 : 0);
          if (max_depth_ && stack_.size() > *max_depth_) return false;
          skip_ws();
          if (p_ < n_ && s_[p_] == (object ? '}' : ']')) {
            ++p_;
            stack_.pop_back();
            need_value = false;
          } else if (object && !member_key()) {
            return false;
          }
          continue;
        }
        if (!scalar()) return false;
        need_value = false;
      }
      // After a whole value: the next element, or the end of the innermost container, or the end of the text.
      skip_ws();
      if (stack_.empty()) return p_ == n_;
      const bool object = stack_.back() != 0;
      if (p_ < n_ && s_[p_] == ',') {
        ++p_;
        if (object && !member_key()) return false;
        need_value = true;
      } else if (p_ < n_ && s_[p_] == (object ? '}' : ']')) {
        ++p_;
        stack_.pop_back();
      } else {
        return false;
      }
    }
  }

 private:
  // Whether any byte of the word is below 0x20, a quote, a backslash or at least 0x80 (never a false "no").
  static bool has_special_byte(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    return (x & kHigh) != 0 || ((x - kOnes * 0x20) & ~x & kHigh) != 0 || has_zero(x ^ (kOnes * '"')) ||
           has_zero(x ^ (kOnes * '\\'));
  }
  void skip_ws() {
    while (p_ < n_ && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  bool literal(std::string_view word) {
    if (n_ - p_ < word.size() || std::memcmp(s_ + p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }
  bool digits() {
    const std::size_t start = p_;
    while (p_ < n_ && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    return p_ > start;
  }
  bool number() {
    if (s_[p_] == '-') ++p_;
    if (p_ < n_ && s_[p_] == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < n_ && s_[p_] == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < n_ && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < n_ && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    ++p_;  // the opening quote
    while (true) {
      // Eight ordinary bytes at a time: no control byte, quote, backslash or non-ASCII byte among them.
      while (n_ - p_ >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, s_ + p_, 8);
        if (has_special_byte(chunk)) break;
        p_ += 8;
      }
      while (p_ < n_ && s_[p_] >= 0x20 && s_[p_] != '"' && s_[p_] != '\\' && s_[p_] < 0x80) ++p_;
      if (p_ >= n_) return false;
      const unsigned char c = s_[p_];
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (p_ + 1 >= n_) return false;
        const unsigned char e = s_[p_ + 1];
        if (e == 'u') {
          if (n_ - p_ < 6) return false;
          for (std::size_t k = 2; k < 6; ++k) {
            const unsigned char h = s_[p_ + k];
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) return false;
          }
          p_ += 6;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          p_ += 2;
        } else {
          return false;
        }
        continue;
      }
      if (c < 0x20) return false;
      // A non-ASCII run: check its UTF-8 up to the next ASCII byte.
      std::size_t end = p_;
      while (end < n_ && s_[end] >= 0x80) ++end;
      if (!is_valid_utf8(std::string_view(reinterpret_cast<const char*>(s_ + p_), end - p_))) return false;
      p_ = end;
    }
  }
  bool member_key() {
    skip_ws();
    if (p_ >= n_ || s_[p_] != '"' || !string()) return false;
    skip_ws();
    if (p_ >= n_ || s_[p_] != ':') return false;
    ++p_;
    return true;
  }
  bool scalar() {
    switch (s_[p_]) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return (s_[p_] == '-' || (s_[p_] >= '0' && s_[p_] <= '9')) && number();
    }
  }

  const unsigned char* s_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::optional<std::size_t> max_depth_;
  std::vector<std::uint8_t> stack_;  // 1 for an object, 0 for an array
};

}  // namespace

bool is_well_formed_json(std::string_view text, std::optional<std::size_t> max_depth) {
  return JsonScanner(text, max_depth).run();
}

}  // namespace tavik::store
