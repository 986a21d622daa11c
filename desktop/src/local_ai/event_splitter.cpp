#include "local_ai/event_splitter.hpp"

#include <cstring>


namespace tavik::local_ai {

void AiEventSplitter::compact() {
  // The consumed front is at least as large as what stays, so moving the rest costs no more than the bytes
  // already handed out.
  buffer_.erase(0, start_);
  scan_ = scan_ > start_ ? scan_ - start_ : 0;
  start_ = 0;
}


std::optional<std::string_view> AiEventSplitter::next_event() {
  const char* data = buffer_.data();
  const std::size_t size = buffer_.size();
  std::size_t at = scan_ < start_ ? start_ : scan_;
  while (at < size) {
    const void* hit = std::memchr(data + at, '\n', size - at);
    if (hit == nullptr) {
      scan_ = size;
      return std::nullopt;
    }
    const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    std::size_t event_end = 0;
    std::size_t separator = 0;
    if (line_events_) {
      event_end = p;
      separator = 1;
    } else {
      // "\n\n" begins at p; "\r\n\r\n" begins at p - 1. Both need the bytes after p to decide.
      if (p + 1 >= size) {
        scan_ = p;
        return std::nullopt;
      }
      if (data[p + 1] == '\n') {
        event_end = p;
        separator = 2;
      } else if (data[p + 1] == '\r' && p > start_ && data[p - 1] == '\r') {
        if (p + 2 >= size) {
          scan_ = p;
          return std::nullopt;
        }
        if (data[p + 2] == '\n') {
          event_end = p - 1;
          separator = 4;
        }
      }
      if (separator == 0) {
        at = p + 1;
        continue;
      }
    }
    const std::string_view event(data + start_, event_end - start_);
    start_ = event_end + separator;
    scan_ = start_;
    return event;
  }
  scan_ = size;
  return std::nullopt;
}

std::string AiEventSplitter::take_rest() {
  std::string rest = buffer_.substr(start_);
  buffer_.clear();
  start_ = 0;
  scan_ = 0;
  return rest;
}

}  // namespace tavik::local_ai
