// The credential store on Linux: the Secret Service (gnome-keyring) over D-Bus through libsecret.
// Reads never unlock or prompt: a locked item or collection is reported as unavailable, never as missing,
// so a locked keyring can not lead to a second key that would orphan everything sealed with the first.

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>
#include <string>

#include "tavik/platform/credential_store.hpp"

namespace tavik::platform {
namespace {

const SecretSchema* tavik_schema() {
  // DONT_MATCH_NAME: items are found by their attributes alone, so entries made by other Secret Service
  // clients for the same service and account (secret-tool, the native host) are the same entries.
  static const SecretSchema schema = {
      "com.tavik.desktop.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
};

class HashTableHolder {
 public:
  explicit HashTableHolder(GHashTable* table) : table_(table) {}
  ~HashTableHolder() {
    if (table_ != nullptr) g_hash_table_unref(table_);
  }
  HashTableHolder(const HashTableHolder&) = delete;
  HashTableHolder& operator=(const HashTableHolder&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

GHashTable* build_attributes(std::string_view service, std::string_view account) {
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(attributes, g_strdup("account"), g_strndup(account.data(), account.size()));
  return attributes;
}

// libsecret hands every caller one shared service object and forgets it when its last reference goes. Taking
// and dropping it per call lets one thread finalise it (and with it the session bus connection) while another
// thread picks it up: the window thread reads AI keys while a worker reads the store key. So the process takes
// the service once, keeps it for its whole life, and every call uses that one object; a failed attempt (no
// session bus yet, keyring not running) is tried again by the next call.
SecretService* shared_secret_service(GError** error) {
  static std::mutex lock;
  static SecretService* service = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (service == nullptr) service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error);
  return service;
}

class LibsecretStore final : public CredentialStore {
 public:
  CredentialRead read(std::string_view service_name, std::string_view account) override {
    CredentialRead result;
    GErrorHolder err;
    SecretService* service = shared_secret_service(&err.error);
    if (service == nullptr) return result;
    HashTableHolder attributes(build_attributes(service_name, account));
    GList* items = secret_service_search_sync(service, tavik_schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr,
                                              &err.error);
    if (err.error != nullptr) {
      g_list_free_full(items, g_object_unref);
      return result;
    }
    if (items == nullptr) {
      result.status = CredentialStatus::NoEntry;
      return result;
    }
    auto* item = SECRET_ITEM(items->data);
    if (!secret_item_get_locked(item) && secret_item_load_secret_sync(item, nullptr, &err.error)) {
      SecretValue* value = secret_item_get_secret(item);
      if (value != nullptr) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Only text passwords are ours; a binary secret is reported as unusable rather than guessed at.
        const gchar* content_type = secret_value_get_content_type(value);
        if (bytes != nullptr && content_type != nullptr && std::strcmp(content_type, "text/plain") == 0) {
          result.password.assign(bytes, length);
          result.status = CredentialStatus::Found;
        }
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    return result;
  }

  bool write(std::string_view service_name, std::string_view account, std::string_view password) override {
    GErrorHolder err;
    SecretService* service = shared_secret_service(&err.error);
    if (service == nullptr) return false;
    HashTableHolder attributes(build_attributes(service_name, account));
    const std::string label = std::string(service_name) + " " + std::string(account);
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    const gboolean stored = secret_service_store_sync(service, tavik_schema(), attributes.get(),
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                                      &err.error);
    secret_value_unref(value);
    return stored != FALSE && err.error == nullptr;
  }

  CredentialStatus remove(std::string_view service_name, std::string_view account) override {
    GErrorHolder err;
    SecretService* service = shared_secret_service(&err.error);
    if (service == nullptr) return CredentialStatus::Unavailable;
    HashTableHolder attributes(build_attributes(service_name, account));
    const gboolean cleared =
        secret_service_clear_sync(service, tavik_schema(), attributes.get(), nullptr, &err.error);
    if (err.error != nullptr) return CredentialStatus::Unavailable;
    return cleared != FALSE ? CredentialStatus::Found : CredentialStatus::NoEntry;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() { return std::make_shared<LibsecretStore>(); }

}  // namespace tavik::platform
