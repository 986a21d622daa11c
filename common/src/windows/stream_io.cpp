// Whole reads and writes on a C runtime descriptor (standard input and output, files) on Windows. Sockets
// are not descriptors there; a deadline cannot be waited for on a pipe, so a call with one fails.
#include "tavik/stream_io.hpp"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tavik {

IoOutcome read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline) {
  if (deadline) return IoOutcome::Failed;
  std::size_t done = 0;
  while (done < out.size()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(out.size() - done, INT_MAX));
    const int n = ::_read(fd, out.data() + done, chunk);
    if (n == 0) return IoOutcome::EndOfStream;
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoOutcome::Failed;
    }
    done += static_cast<std::size_t>(n);
  }
  return IoOutcome::Done;
}

IoOutcome write_all(int fd, std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (deadline) return IoOutcome::Failed;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, INT_MAX));
    const int n = ::_write(fd, bytes.data() + done, chunk);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return IoOutcome::Failed;
    }
    done += static_cast<std::size_t>(n);
  }
  return IoOutcome::Done;
}

}  // namespace tavik
