/*
 * Takes one length-prefixed message off a descriptor in two exact reads, header then body, both
 * held to the same deadline.
 */
#include "bridge/native_message.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace tavik::host {

std::optional<std::string> read_native_message(int fd, Deadline deadline) {
  std::array<std::uint8_t, 4> header{};
  if (read_exact(fd, header, deadline) != IoOutcome::Done) return std::nullopt;
  std::uint32_t length = 0;
  std::memcpy(&length, header.data(), sizeof length);
  if (length < 1 || length > kHostMaxMessageBytes) return std::nullopt;
  // The range check above bounds this allocation to 1,048,576 bytes, whatever length was declared.
  std::string body(length, '\0');
  if (read_exact(fd, std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size()), deadline) != IoOutcome::Done)
    return std::nullopt;
  return body;
}

}  // namespace tavik::host
