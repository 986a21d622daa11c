/*
 * Fills a buffer from OpenSSL's private generator, in chunks because the length is an int; after
 * false it may be partly filled.
 */
#include "tavik/random.hpp"

#include <climits>

#include <openssl/rand.h>

namespace tavik {

bool fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_priv_bytes(out.data() + done, static_cast<int>(chunk)) != 1) return false;
    done += chunk;
  }
  return true;
}

}  // namespace tavik
