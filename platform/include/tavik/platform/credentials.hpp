#pragma once
// Credential entries under the service com.tavik.desktop, shared by both programs.

#include <memory>
#include <string>
#include <string_view>

#include "tavik/app_identifier.hpp"
#include "tavik/platform/credential_store.hpp"
#include "tavik/result.hpp"

namespace tavik {

class CredentialEntry {
 public:
  CredentialEntry(std::shared_ptr<platform::CredentialStore> store, std::string account)
      : store_(std::move(store)), account_(std::move(account)) {}
  platform::CredentialRead read_password() const { return store_->read(kAppIdentifier, account_); }
  bool set_password(std::string_view password) const { return store_->write(kAppIdentifier, account_, password); }
  platform::CredentialStatus delete_password() const { return store_->remove(kAppIdentifier, account_); }
  const std::string& account() const { return account_; }

 private:
  std::shared_ptr<platform::CredentialStore> store_;
  std::string account_;
};

// Installs the system credential store as the process-wide default, once (thread-safe).
// False when no default store could be made.
bool install_default_secret_store();
// The entry for the given account in the default store; the error text when no default store exists.
Expected<CredentialEntry, std::string> secret_store_entry(std::string_view account);

}  // namespace tavik
