#pragma once
// An in-memory credential store for tests: entries, plus switches for a locked or missing store.

#include <map>
#include <string>
#include <utility>

#include "tavik/platform/credential_store.hpp"

namespace tavik::platform {

class MemoryCredentialStore final : public CredentialStore {
 public:
  bool locked = false;  // reads of existing items and all writes fail, as a locked keyring does
  bool available = true;
  int writes = 0;
  std::map<std::pair<std::string, std::string>, std::string> entries;

  CredentialRead read(std::string_view service, std::string_view account) override {
    CredentialRead r;
    if (!available) return r;
    const auto it = entries.find({std::string(service), std::string(account)});
    if (it == entries.end()) {
      r.status = CredentialStatus::NoEntry;
    } else if (!locked) {
      r.status = CredentialStatus::Found;
      r.password.assign(it->second.begin(), it->second.end());
    }
    return r;
  }

  bool write(std::string_view service, std::string_view account, std::string_view password) override {
    if (!available || locked) return false;
    ++writes;
    entries[{std::string(service), std::string(account)}] = std::string(password);
    return true;
  }

  CredentialStatus remove(std::string_view service, std::string_view account) override {
    if (!available || locked) return CredentialStatus::Unavailable;
    ++writes;
    return entries.erase({std::string(service), std::string(account)}) > 0 ? CredentialStatus::Found
                                                                            : CredentialStatus::NoEntry;
  }
};

}  // namespace tavik::platform
