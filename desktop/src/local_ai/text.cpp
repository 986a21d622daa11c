/*
 * Cuts UTF-8 text at whole characters, lowers ASCII letters and looks for context-limit phrases in
 * error text. The functions keep no state. The phrase search compares bytes as they are, so its
 * input has to be lower-cased first, as ascii_lower does.
 */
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
  // The lead byte gives the length, and the size checks keep the continuation reads inside text: a
  // lone 0xE2 as the last byte falls through and advances by one.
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

}  // namespace


std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  // A character takes at least one byte, so text of max_chars bytes or fewer needs no decoding.
  if (text.size() <= max_chars) return text;
  std::size_t i = 0;
  for (std::size_t count = 0; count < max_chars && i < text.size(); ++count) next_code_point(text, i);
  return text.substr(0, i);
}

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
