#pragma once
// The store key: 32 AES-256 key bytes kept as Base64 in the credential entry "workspace-aes256-key".

#include "tavik/platform/credentials.hpp"
#include "tavik/error.hpp"
#include "tavik/guarded.hpp"
#include "tavik/secret.hpp"

namespace tavik {

inline constexpr std::string_view kStoreKeyAccount = "workspace-aes256-key";

using StoreKey = SecretBytes;
// The store lock: no data, held around every store-file operation, key creation included.
struct StoreLockTag {};
using StoreLock = Guarded<StoreLockTag>;

// The caller holds the store lock. A key is made only when the store answers that no entry exists and
// create is set; a locked or failing store never leads to a new key.
Result<StoreKey> get_or_create_store_key(bool create);
Result<StoreKey> get_or_create_store_key(const CredentialEntry& entry, bool create);
// Takes the store lock around get_or_create_store_key.
Result<StoreKey> locked_store_key(StoreLock& store_lock, bool create);

}  // namespace tavik
