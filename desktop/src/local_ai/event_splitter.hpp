#pragma once
// Cuts a streamed body into events as its pieces arrive.
//
// Server-sent events end at the first "\n\n" or "\r\n\r\n"; NDJSON events at the first "\n". The search for
// the next separator resumes where the last one stopped, and consumed bytes are dropped from the front only
// when they make up at least half of the buffer, so a large event that arrives one byte at a time costs
// linear time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::local_ai {

inline constexpr std::size_t AI_EVENT_LIMIT = 1'048'576;

class AiEventSplitter {
 public:
  explicit AiEventSplitter(bool line_events) : line_events_(line_events) {}

  // Appends a piece. False when the bytes not yet cut into events now pass the event limit (AI_TOO_LARGE,
  // "Ein Ereignis der KI ist zu groß.", for the reader).
  [[nodiscard]] bool append(std::string_view piece) {
    if (start_ > 0 && start_ * 2 >= buffer_.size()) compact();
    buffer_.append(piece);
    return pending_size() <= AI_EVENT_LIMIT;
  }
  // The next complete event, without its separator; valid until the next append. Nothing when no separator
  // has arrived yet.
  std::optional<std::string_view> next_event();
  // The bytes after the last separator (an event whose separator never came); the buffer is left empty.
  std::string take_rest();
  // Bytes received but not yet cut into events.
  std::size_t pending_size() const { return buffer_.size() - start_; }

 private:
  void compact();

  bool line_events_;
  std::string buffer_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t scan_ = 0;   // where the search for the next separator resumes
};

}  // namespace tavik::local_ai
