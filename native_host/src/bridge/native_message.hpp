#pragma once
// The browser's NativeMessage framing on the host's standard input: a 4-byte length in the machine's own byte
// order, then that many bytes of JSON.

#include <cstddef>
#include <optional>
#include <string>

#include "tavik/stream_io.hpp"

namespace tavik::host {

inline constexpr std::size_t kHostMaxMessageBytes = 1'048'576;

// Reads one message from fd, the whole of it before the deadline. The body is read only once its length
// (1 … kHostMaxMessageBytes) passed, and never a byte beyond it; a length outside that range is refused after
// its 4 bytes. Nothing for a refused length, a stream that ends early, a message not whole at the deadline
// (a peer that declares more than it sends cannot hold the host) or a failed read.
std::optional<std::string> read_native_message(int fd, Deadline deadline);

}  // namespace tavik::host
