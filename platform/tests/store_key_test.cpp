/*
 * Checks when a store key is created, reused or refused, using a credential store held in memory.
 * Most tests call get_or_create_store_key through a fixture's entry, then look straight into the
 * store behind it to see what was kept and how many writes happened. The last test goes through
 * locked_store_key and its lock instead.
 */
#include <gtest/gtest.h>

#include <memory>

#include "memory_credential_store.hpp"
#include "tavik/base64.hpp"
#include "tavik/platform/store_key.hpp"

namespace tavik {
namespace {

using platform::MemoryCredentialStore;

// store is declared before entry because entry is initialised from it.
struct Fixture {
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  CredentialEntry entry{store, std::string(kStoreKeyAccount)};
  // Looks into the map directly, not through entry, so it also works while the store is locked.
  // Null means no key is stored.
  std::string* stored() {
    const auto it = store->entries.find({std::string(kAppIdentifier), std::string(kStoreKeyAccount)});
    return it == store->entries.end() ? nullptr : &it->second;
  }
};

TEST(StoreKey, ReaderNeverCreatesAndTheNextWriterDoes) {
  Fixture f;
  EXPECT_EQ(get_or_create_store_key(f.entry, false).error().code, "KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(f.stored(), nullptr);
  const auto made = get_or_create_store_key(f.entry, true);
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(made->size(), 32u);
  ASSERT_NE(f.stored(), nullptr);
  // 32 bytes make 11 groups of up to three, each 4 base64 characters: 44, the last one padding.
  EXPECT_EQ(f.stored()->size(), 44u);
  const auto again = get_or_create_store_key(f.entry, false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(f.store->writes, 1);
}

TEST(StoreKey, UnusableEntriesAreRefusedAndLeftAsTheyAre) {
  const std::string sixteen = base64_encode(std::vector<std::uint8_t>(16, 1));
  // Cutting 44 characters to 43 drops only the final "=".
  const std::string unpadded = base64_encode(std::vector<std::uint8_t>(32, 1)).substr(0, 43);
  for (const std::string& content : {sixteen, unpadded, std::string("not base64!")}) {
    // Permission to create must not replace an entry that exists but cannot be used.
    for (const bool create : {false, true}) {
      Fixture f;
      f.store->entries[{std::string(kAppIdentifier), std::string(kStoreKeyAccount)}] = content;
      EXPECT_EQ(get_or_create_store_key(f.entry, create).error().code, "KEYCHAIN_UNAVAILABLE");
      EXPECT_EQ(*f.stored(), content);
      EXPECT_EQ(f.store->writes, 0);
    }
  }
}

TEST(StoreKey, LockedOrMissingStoreNeverLeadsToANewKey) {
  Fixture locked_with_key;
  ASSERT_TRUE(get_or_create_store_key(locked_with_key.entry, true).ok());
  // A copy, because stored() points at the live text and would compare it with itself.
  const std::string original = *locked_with_key.stored();
  locked_with_key.store->locked = true;
  EXPECT_EQ(get_or_create_store_key(locked_with_key.entry, true).error().code, "KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(*locked_with_key.stored(), original);

  Fixture missing;
  missing.store->available = false;
  EXPECT_EQ(get_or_create_store_key(missing.entry, true).error().code, "KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(missing.store->writes, 0);
}

TEST(StoreKey, PoisonedStoreLockIsNativeState) {
  StoreLock lock;
  try {
    // The exception leaves the block while g is still held, so unwinding destroys the guard.
    auto g = lock.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(locked_store_key(lock, true).error().code, "NATIVE_STATE");
}

}  // namespace
}  // namespace tavik
