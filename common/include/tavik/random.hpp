#pragma once
// The system random source.

#include <cstdint>
#include <span>

namespace tavik {

// Fills the buffer from the operating system's random source; false when it cannot deliver.
[[nodiscard]] bool fill_random(std::span<std::uint8_t> out);

}  // namespace tavik
