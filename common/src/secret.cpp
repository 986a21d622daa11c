/*
 * Wipes memory with OPENSSL_cleanse, which optimisation does not remove; null is ignored.
 */
#include "tavik/secret.hpp"

#include <openssl/crypto.h>

namespace tavik {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

}  // namespace tavik
