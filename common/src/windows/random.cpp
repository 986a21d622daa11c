/*
 * Fills a buffer from the system's preferred random generator; on false, the buffer may be partly
 * filled.
 */
#include "tavik/random.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace tavik {

bool fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The length parameter is a ULONG, so larger buffers go in slices.
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, ULONG{0x40000000});
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data() + done, static_cast<ULONG>(chunk),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace tavik
