#include "bridge/native_message.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "tavik/stream_io.hpp"

namespace tavik::host {

std::optional<std::string> read_native_message(int fd) {
  std::array<std::uint8_t, 4> header{};
  if (read_exact(fd, header) != IoOutcome::Done) return std::nullopt;
  std::uint32_t length = 0;
  std::memcpy(&length, header.data(), sizeof length);
  if (length < 1 || length > kHostMaxMessageBytes) return std::nullopt;
  std::string body(length, '\0');
  if (read_exact(fd, std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size())) != IoOutcome::Done)
    return std::nullopt;
  return body;
}

}  // namespace tavik::host
