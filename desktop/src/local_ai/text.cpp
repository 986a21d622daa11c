#include "local_ai/text.hpp"

#include <cstdint>
#include <cstring>

namespace tavik::local_ai {
namespace {

// Decodes the code point at text[i] of valid UTF-8 text and advances i.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  auto cont = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
  std::uint32_t cp = b0;
  std::size_t len = 1;
  if (b0 >= 0xF0 && i + 3 < text.size()) {
    cp = ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    len = 4;
  } else if (b0 >= 0xE0 && i + 2 < text.size()) {
    cp = ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
    len = 3;
  } else if (b0 >= 0xC0 && i + 1 < text.size()) {
    cp = ((b0 & 0x1Fu) << 6) | cont(1);
    len = 2;
  }
  i += len;
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Start of the code point that ends at byte end (exclusive).
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace


std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  if (text.size() <= max_chars) return text;
  std::size_t i = 0;
  for (std::size_t count = 0; count < max_chars && i < text.size(); ++count) next_code_point(text, i);
  return text.substr(0, i);
}

std::string_view trim_white_space_front(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    if (!is_white_space(next_code_point(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_front(text);
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    std::size_t i = start;
    if (!is_white_space(next_code_point(text, i))) break;
    end = start;
  }
  return text.substr(0, end);
}

bool has_non_white_space(std::string_view text) { return !trim_white_space_front(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {
constexpr std::string_view kContextPhrases[] = {
    "context_length", "context length",           "context window",      "maximum context",   "too long",
    "too many tokens", "maximum number of tokens", "exceeds the context", "prompt is too long"};
}  // namespace

bool mentions_context_limit(std::string_view lower) {
  for (const auto phrase : kContextPhrases) {
    if (lower.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tavik::local_ai
