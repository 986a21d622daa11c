#include <array>

#include "bridge/loopback_connection.hpp"
#include "tavik/random.hpp"

namespace tavik::host {

std::optional<std::uint32_t> random_loopback_source() {
  constexpr std::uint32_t kNetwork = 0x7f000000U, kBroadcast = 0x7fffffffU;
  for (;;) {
    std::array<std::uint8_t, 3> bytes{};
    if (!fill_random(bytes)) return std::nullopt;
    const std::uint32_t address = kNetwork | (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
    if (address != kNetwork && address != kBroadcast) return address;
  }
}

}  // namespace tavik::host
