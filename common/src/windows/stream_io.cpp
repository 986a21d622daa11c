// Whole reads and writes on a C runtime descriptor (standard input and output, files) on Windows. Sockets
// are not descriptors there. A pipe (how a browser connects the native host's standard input) cannot be
// waited on with a time-out, so a read with a deadline looks at what the pipe holds and takes only that,
// looking again after a short pause until the deadline; a file is read as it is, since it never waits for a
// writer. Any other kind of descriptor, and a write with a deadline, fails.
#include "tavik/stream_io.hpp"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

namespace tavik {
namespace {

constexpr std::chrono::milliseconds kPipeLookInterval{5};

IoOutcome read_plain(int fd, std::span<std::uint8_t> out) {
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

IoOutcome read_pipe(HANDLE pipe, std::span<std::uint8_t> out, std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < out.size()) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      // The writing end was closed and nothing is left.
      return ::GetLastError() == ERROR_BROKEN_PIPE ? IoOutcome::EndOfStream : IoOutcome::Failed;
    }
    if (available == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return IoOutcome::TimedOut;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPipeLookInterval, deadline - now));
      continue;
    }
    // No more than the pipe holds, so the read returns at once.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, available));
    DWORD n = 0;
    if (!::ReadFile(pipe, out.data() + done, chunk, &n, nullptr)) {
      return ::GetLastError() == ERROR_BROKEN_PIPE ? IoOutcome::EndOfStream : IoOutcome::Failed;
    }
    if (n == 0) return IoOutcome::EndOfStream;
    done += n;
  }
  return IoOutcome::Done;
}

}  // namespace

IoOutcome read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline) {
  if (!deadline) return read_plain(fd, out);
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return IoOutcome::Failed;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return read_plain(fd, out);
    case FILE_TYPE_PIPE:
      return read_pipe(handle, out, *deadline);
    default:
      return IoOutcome::Failed;
  }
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
