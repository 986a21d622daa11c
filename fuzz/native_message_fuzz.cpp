// The native host's reader of the browser's message on standard input: a 4-byte length in the machine's byte
// order, then the body. Whatever the stream holds, the reader gives what a plain reading of the framing gives,
// reads the body only after its length passed the cap, and never reads a byte beyond the declared length: a
// length of 0 or over the cap is refused with exactly 4 bytes read, a stream that ends early is read to its end,
// and an accepted message leaves everything after its body unread. The body it hands on goes through the
// capture reader and checks, as in the host.
//
// Input: one byte of choices, then the data.
//   bit 0   0: the stream is the data as it stands;
//           1: the stream is a header of the data's first 4 bytes and a body of the declared length plus the
//              signed fifth byte, made by repeating the rest of the data, so lengths around the cap have their
//              bodies (a declared length far beyond the cap gets a body of at most 255 bytes);
//   bit 1   0: the stream is a regular file (in memory) whose offset afterwards tells how much was read;
//           1: the stream is a pipe fed by a thread in pieces of 2^(bits 2-5) bytes (at least a 1024th of the
//              stream), so the reader sees its bytes arrive piece by piece; how much was read is what is left
//              in the pipe afterwards.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/native_message.hpp"
#include "fuzz_check.hpp"
#include "tavik/bridge.hpp"

using tavik::host::kHostMaxMessageBytes;
using tavik::host::read_native_message;

namespace {

// The host reads with its own deadline; here one far enough off that a slow feeder never meets it, while the
// reader still waits for each piece as it does in the host.
tavik::Deadline far_deadline() { return tavik::deadline_in(std::chrono::minutes(2)); }

struct Expected {
  std::optional<std::string_view> message;
  std::size_t read = 0;  // bytes of the stream the reader may take
};

// The framing read by hand.
Expected reference(std::string_view stream) {
  if (stream.size() < 4) return {std::nullopt, stream.size()};
  std::uint32_t length = 0;
  std::memcpy(&length, stream.data(), 4);
  if (length == 0 || length > kHostMaxMessageBytes) return {std::nullopt, 4};
  if (stream.size() - 4 < length) return {std::nullopt, stream.size()};
  return {stream.substr(4, length), 4 + std::size_t{length}};
}

// The stream for the input, in a buffer kept from run to run: a megabyte allocated afresh each run would cost
// more than the reading it feeds.
const std::string& stream_from(const std::uint8_t* data, std::size_t size, bool with_body) {
  static std::string stream;
  const char* const bytes = reinterpret_cast<const char*>(data);
  stream.assign(bytes, size);
  if (!with_body || size < 5) return stream;
  std::uint32_t length = 0;
  std::memcpy(&length, data, 4);
  const auto difference = static_cast<std::int8_t>(data[4]);
  std::size_t body_size = static_cast<std::uint8_t>(data[4]);
  if (length <= kHostMaxMessageBytes + 256)
    body_size = static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{length} + difference));
  const std::string_view pattern = size > 5 ? std::string_view(bytes + 5, size - 5) : std::string_view("x");
  stream.reserve(4 + body_size);
  stream.resize(4);
  stream.append(pattern.substr(0, body_size));
  while (stream.size() < 4 + body_size)
    stream.append(stream, 4, std::min(stream.size() - 4, 4 + body_size - stream.size()));
  return stream;
}

void write_whole(int fd, const std::string& bytes, std::size_t piece) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min(piece, bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    TAVIK_FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
}

// Reads from a regular file: the message and how far the file's offset moved.
std::pair<std::optional<std::string>, std::size_t> read_from_file(const std::string& stream) {
  static const int fd = ::memfd_create("native-message", MFD_CLOEXEC);
  TAVIK_FUZZ_CHECK(fd >= 0);
  TAVIK_FUZZ_CHECK(::ftruncate(fd, static_cast<off_t>(stream.size())) == 0);
  TAVIK_FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  write_whole(fd, stream, stream.size() + 1);
  TAVIK_FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  auto message = read_native_message(fd, far_deadline());
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  return {std::move(message), static_cast<std::size_t>(offset)};
}

// Writes a stream into a pipe piece by piece and closes the pipe's end, on a thread kept for the whole run: a
// thread started for each input would cost more than the reading it feeds.
class Feeder {
 public:
  Feeder() { std::thread([this] { serve(); }).detach(); }

  void start(int fd, const std::string& stream, std::size_t piece) {
    const std::lock_guard lock(mutex_);
    job_ = Job{fd, &stream, piece};
    done_ = false;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
  }

 private:
  struct Job {
    int fd;
    const std::string* stream;
    std::size_t piece;
  };

  void serve() {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return job_.has_value(); });
      const Job job = *job_;
      job_.reset();
      lock.unlock();
      write_whole(job.fd, *job.stream, job.piece);
      ::close(job.fd);
      lock.lock();
      done_ = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> job_;
  bool done_ = true;
};

// Reads from a pipe fed piece by piece: the message and the bytes taken out of the pipe.
std::pair<std::optional<std::string>, std::size_t> read_from_pipe(const std::string& stream, std::size_t piece) {
  static Feeder* const feeder = new Feeder;  // never ended: its thread lives as long as the run
  int ends[2];
  TAVIK_FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
  feeder->start(ends[1], stream, piece);
  auto message = read_native_message(ends[0], far_deadline());
  std::size_t left = 0;
  static char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    TAVIK_FUZZ_CHECK(n >= 0);
    if (n == 0) break;
    left += static_cast<std::size_t>(n);
  }
  feeder->wait();
  ::close(ends[0]);
  return {std::move(message), stream.size() - left};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choices = data[0];
  const std::string& stream = stream_from(data + 1, size - 1, (choices & 1) != 0);
  const Expected expected = reference(stream);

  const auto [message, read] =
      (choices & 2) != 0 ? read_from_pipe(stream, std::max(std::size_t{1} << ((choices >> 2) & 15), stream.size() >> 10)) : read_from_file(stream);
  TAVIK_FUZZ_CHECK(read == expected.read);
  TAVIK_FUZZ_CHECK(message.has_value() == expected.message.has_value());
  TAVIK_FUZZ_CHECK(!message || *message == *expected.message);

  if (message) {
    if (const auto capture = tavik::bridge::read_browser_capture(*message))
      (void)tavik::bridge::check_browser_capture(*capture);
  }
  return 0;
}
