/*
 * Wipes memory through SecureZeroMemory, which the compiler does not optimise away.
 */
#include "tavik/secret.hpp"

#include <windows.h>

namespace tavik {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size > 0) ::SecureZeroMemory(data, size);
}

}  // namespace tavik
