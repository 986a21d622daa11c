/*
 * Reads the store key, kept as base64 in a credential entry, or makes and stores a random one if
 * none exists and `create` allows it.
 */
#include "tavik/platform/store_key.hpp"

#include "tavik/base64.hpp"
#include "tavik/envelope.hpp"
#include "tavik/random.hpp"

namespace tavik {

Result<StoreKey> get_or_create_store_key(const CredentialEntry& entry, bool create) {
  platform::CredentialRead read = entry.read_password();
  switch (read.status) {
    case platform::CredentialStatus::Found: {
      auto key = base64_decode_secret(read.password);
      // A damaged entry is an error even with `create` set; a new key would overwrite it.
      if (!key || key->size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
      return std::move(*key);
    }
    case platform::CredentialStatus::NoEntry:
      if (!create) return fail(errors::KEYCHAIN_UNAVAILABLE);
      break;
    case platform::CredentialStatus::Unavailable:
      return fail(errors::KEYCHAIN_UNAVAILABLE);
  }
  StoreKey key(kStoreKeySize);
  if (!fill_random(key)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  std::string encoded = base64_encode(key);
  const bool stored = entry.set_password(encoded);
  secure_zero(encoded.data(), encoded.size());
  // A key that was not stored is not handed out, as no later call could read it back.
  if (!stored) return fail(errors::KEYCHAIN_UNAVAILABLE);
  return key;
}

Result<StoreKey> get_or_create_store_key(bool create) {
  auto entry = secret_store_entry(kStoreKeyAccount);
  if (!entry) return fail(errors::KEYCHAIN_UNAVAILABLE);
  return get_or_create_store_key(*entry, create);
}

Result<StoreKey> locked_store_key(StoreLock& store_lock, bool create) {
  // Held until the return, so looking for the key and storing a new one happen under one lock.
  auto guard = store_lock.lock();
  if (!guard) return unexpected(std::move(guard).error());
  return get_or_create_store_key(create);
}

}  // namespace tavik
