// The credential store on Windows: generic credentials of the Credential Manager. The target name is
// "<account>.<service>" (one mapping for both programs, so the native host finds what the desktop program
// wrote); the password is kept as its UTF-8 bytes. Only "not found" counts as no entry; any other failure is
// unavailable.
#include <windows.h>

#include <wincred.h>

#include <cstring>
#include <optional>
#include <string>

#include "tavik/platform/credential_store.hpp"
#include "tavik/wide_text.hpp"

namespace tavik::platform {
namespace {

std::optional<std::wstring> target_name(std::string_view service, std::string_view account) {
  return utf16_from_utf8(std::string(account) + "." + std::string(service));
}

class WindowsCredentialStore final : public CredentialStore {
 public:
  CredentialRead read(std::string_view service, std::string_view account) override {
    CredentialRead result;
    const auto target = target_name(service, account);
    if (!target) return result;
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      if (::GetLastError() == ERROR_NOT_FOUND) result.status = CredentialStatus::NoEntry;
      return result;
    }
    const auto* blob = reinterpret_cast<const char*>(credential->CredentialBlob);
    result.password.assign(blob, credential->CredentialBlobSize);
    result.status = CredentialStatus::Found;
    // The system's copy is cleared before it is released.
    if (credential->CredentialBlob != nullptr) ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    ::CredFree(credential);
    return result;
  }

  bool write(std::string_view service, std::string_view account, std::string_view password) override {
    const auto target = target_name(service, account);
    auto user = utf16_from_utf8(account);
    if (!target || !user || password.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) return false;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target->c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(password.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(password.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = user->data();
    return ::CredWriteW(&credential, 0) != FALSE;
  }

  CredentialStatus remove(std::string_view service, std::string_view account) override {
    const auto target = target_name(service, account);
    if (!target) return CredentialStatus::Unavailable;
    if (::CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) return CredentialStatus::Found;
    return ::GetLastError() == ERROR_NOT_FOUND ? CredentialStatus::NoEntry : CredentialStatus::Unavailable;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() { return std::make_shared<WindowsCredentialStore>(); }

}  // namespace tavik::platform
