#pragma once
// The system credential store: one password text per (service, account).

#include <memory>
#include <string>
#include <string_view>

#include "tavik/secret.hpp"

namespace tavik::platform {

enum class CredentialStatus {
  Found,
  NoEntry,      // the store answered and holds no item for the pair
  Unavailable,  // no store, a locked or refusing store, or any other failure
};

struct CredentialRead {
  CredentialStatus status = CredentialStatus::Unavailable;
  SecretString password;  // set when Found
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialRead read(std::string_view service, std::string_view account) = 0;
  // False when the store cannot be written (missing, locked, refused).
  virtual bool write(std::string_view service, std::string_view account, std::string_view password) = 0;
  // Deletes the item: Found when one was deleted, NoEntry when there was none, Unavailable on any failure.
  virtual CredentialStatus remove(std::string_view service, std::string_view account) = 0;
};

// The desktop's store: the Secret Service (gnome-keyring) through libsecret. Never a plain-file fallback.
std::shared_ptr<CredentialStore> make_system_credential_store();

}  // namespace tavik::platform
