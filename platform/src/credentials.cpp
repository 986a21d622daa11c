/*
 * Creates the system credential store on first use and hands out entries that share it.
 */
#include "tavik/platform/credentials.hpp"

#include <mutex>

namespace tavik {
namespace {

std::once_flag g_install_once;
std::shared_ptr<platform::CredentialStore> g_default_store;

}  // namespace

bool install_default_secret_store() {
  // A null store is kept too: once this has returned, later calls do not try again.
  std::call_once(g_install_once, [] { g_default_store = platform::make_system_credential_store(); });
  return g_default_store != nullptr;
}

Expected<CredentialEntry, std::string> secret_store_entry(std::string_view account) {
  if (!install_default_secret_store()) {
    return unexpected(std::string("no default credential store is installed"));
  }
  return CredentialEntry(g_default_store, std::string(account));
}

}  // namespace tavik
