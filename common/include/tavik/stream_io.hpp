#pragma once
// Whole reads and writes on a file descriptor (a pipe, a socket, a terminal) with an optional deadline, for
// the two ends of the browser bridge.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace tavik {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

enum class IoOutcome {
  Done,
  EndOfStream,  // the peer closed before every byte was read
  TimedOut,
  Failed,
};

// Reads exactly out.size() bytes; without a deadline it blocks as the descriptor does. On Windows a deadline
// is kept on pipes and files only (other descriptors fail), and writes take none.
IoOutcome read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline = std::nullopt);
// Writes every byte (continuing after partial writes). A socket is written without raising SIGPIPE.
IoOutcome write_all(int fd, std::span<const std::uint8_t> bytes, Deadline deadline = std::nullopt);

// A deadline the given number of milliseconds from now.
inline Deadline deadline_in(std::chrono::milliseconds span) { return std::chrono::steady_clock::now() + span; }

}  // namespace tavik
