// Runs inside the keyring harness: a private D-Bus session with an unlocked gnome-keyring whose test-only
// password is in TAVIK_TEST_KEYRING_PASSWORD.

#include <gtest/gtest.h>
#define SECRET_API_SUBJECT_TO_CHANGE  // for gnome-keyring's password unlock in the test
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "tavik/base64.hpp"
#include "tavik/platform/store_key.hpp"

namespace tavik {
namespace {

// Checks that the store key is made once, survives a locked keyring and can be read from outside
// the process that made it. The tests switch the default collection between locked and unlocked
// through libsecret and compare what the key function returns in each state. For the outside view
// the binary starts itself again with a flag, and main() then prints the key or an error code
// instead of running tests. The tests share one keyring, so each builds on the state the one
// before it left.
std::string self_path;

// Runs this program again as a second process that only reads the key, and returns what it printed.
std::string key_seen_by_second_process() {
  const std::string command = self_path + " --print-store-key";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  // The text keeps the newline the child prints, so callers compare against a value ending in
  // "\n".
  return out;
}

// The caller owns the returned reference and must unref it; null means there was no service or no
// default collection.
SecretCollection* default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  if (service == nullptr) return nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  g_object_unref(service);
  if (error != nullptr) g_error_free(error);
  return collection;
}

// True only if exactly one collection changed state: locking takes the count from libsecret,
// unlocking counts a reply as 1.
bool set_locked(bool locked) {
  SecretCollection* collection = default_collection();
  if (collection == nullptr) return false;
  GError* error = nullptr;
  GList* objects = g_list_append(nullptr, collection);
  gint count = 0;
  if (locked) {
    count = secret_service_lock_sync(nullptr, objects, nullptr, nullptr, &error);
  } else {
    // gnome-keyring's private unlock call takes the password directly, so no prompt is needed.
    const char* password = std::getenv("TAVIK_TEST_KEYRING_PASSWORD");
    // Encoding the secret below needs an open session with the service.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    SecretValue* value = secret_value_new(password, -1, "text/plain");
    GVariant* encoded = secret_service_encode_dbus_secret(service, value);
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.gnome.keyring",
        "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), encoded), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    secret_value_unref(value);
    g_object_unref(service);
    count = reply != nullptr ? 1 : 0;
  }
  // Frees only the list node; the collection's reference is dropped separately.
  g_list_free(objects);
  g_object_unref(collection);
  if (error != nullptr) g_error_free(error);
  return count == 1;
}

// Reads the entry directly, because get_or_create_store_key() gives KEYCHAIN_UNAVAILABLE both for
// a missing key and for a locked keyring.
platform::CredentialStatus raw_status() {
  auto entry = secret_store_entry(kStoreKeyAccount);
  return entry ? entry->read_password().status : platform::CredentialStatus::Unavailable;
}

// The tests run in this order against one keyring.
TEST(RealKeyring, LockedKeyringWithoutAnItemMakesNoKey) {
  ASSERT_EQ(raw_status(), platform::CredentialStatus::NoEntry);
  ASSERT_TRUE(set_locked(true));
  EXPECT_EQ(get_or_create_store_key(true).error().code, "KEYCHAIN_UNAVAILABLE");
  ASSERT_TRUE(set_locked(false));
  // Still no entry after unlocking, so the refused call left nothing behind.
  EXPECT_EQ(raw_status(), platform::CredentialStatus::NoEntry);
}

TEST(RealKeyring, KeyIsCreatedOnceAndFoundAgainByASecondProcess) {
  // With false a missing key is an error and none is made; only true may create one.
  EXPECT_EQ(get_or_create_store_key(false).error().code, "KEYCHAIN_UNAVAILABLE");
  const auto made = get_or_create_store_key(true);
  ASSERT_TRUE(made.ok()) << made.error().code;
  const std::string encoded = base64_encode(*made);
  const auto again = get_or_create_store_key(true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(key_seen_by_second_process(), encoded + "\n");
}

TEST(RealKeyring, LockedKeyringIsRefusedAndTheKeyIsKept) {
  const auto before = get_or_create_store_key(false);
  ASSERT_TRUE(before.ok());
  ASSERT_TRUE(set_locked(true));
  // Even with creation allowed, a locked keyring must not lead to a new key replacing the stored
  // one.
  EXPECT_EQ(get_or_create_store_key(true).error().code, "KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(get_or_create_store_key(false).error().code, "KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(key_seen_by_second_process(), "KEYCHAIN_UNAVAILABLE\n");
  ASSERT_TRUE(set_locked(false));
  const auto after = get_or_create_store_key(false);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, *before);
}

}  // namespace
}  // namespace tavik

int main(int argc, char** argv) {
  tavik::self_path = argv[0];
  // Handled before GoogleTest starts, so the child runs no tests and cannot start further
  // children.
  if (argc == 2 && std::string(argv[1]) == "--print-store-key") {
    // Passing false keeps the child from making a key, so a match proves the parent's key was
    // stored.
    const auto key = tavik::get_or_create_store_key(false);
    std::printf("%s\n", key ? tavik::base64_encode(*key).c_str() : std::string(key.error().code).c_str());
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
