// The Credential Manager through the system store: what one process writes, a second process reads back;
// deleting answers found, then no entry. Under wine the store is wine's own credential manager.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincred.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tavik/platform/credential_store.hpp"
#include "tavik/platform/credentials.hpp"
#include "tavik/platform/store_key.hpp"

namespace tavik::platform {
namespace {

constexpr std::string_view kService = "com.tavik.desktop";

struct Entry {
  std::string account;
  std::string password;
};

// Written by the parent, read by the child: a plain key, an account outside ASCII, the largest blob.
std::vector<Entry> entries() {
  return {{"native-bridge-key", "q83vEjRWeJq8reF2ZJl5Kz4QkYh0m3nE8fJ8GmV1x2s="},
          {"ai-key-\xc3\xbc" "ber-\xce\xa9", "sk-\xc3\xa4\x01 with blanks"},
          {"ai-key-large", std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE, 'k')}};
}

// Runs this program once more with only the given test and returns its exit code.
DWORD run_child(const wchar_t* filter) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 99;
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + filter;
  ::SetEnvironmentVariableW(L"TAVIK_CREDENTIAL_CHILD", L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(L"TAVIK_CREDENTIAL_CHILD", nullptr);
  if (!started) return 98;
  ::WaitForSingleObject(process.hProcess, 60'000);
  DWORD code = 97;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

bool in_child() { return std::getenv("TAVIK_CREDENTIAL_CHILD") != nullptr; }

TEST(WindowsCredentialChild, ReadsWhatTheParentWrote) {
  if (!in_child()) GTEST_SKIP() << "started by WindowsCredentialStore tests";
  const auto store = make_system_credential_store();
  for (const auto& e : entries()) {
    const auto read = store->read(kService, e.account);
    ASSERT_EQ(read.status, CredentialStatus::Found) << e.account;
    EXPECT_EQ(std::string(read.password.data(), read.password.size()), e.password);
  }
}

TEST(WindowsCredentialChild, FindsNothingAfterTheDelete) {
  if (!in_child()) GTEST_SKIP() << "started by WindowsCredentialStore tests";
  const auto store = make_system_credential_store();
  for (const auto& e : entries()) EXPECT_EQ(store->read(kService, e.account).status, CredentialStatus::NoEntry);
}

TEST(WindowsCredentialStore, WrittenReadBackByASecondProcessAndDeleted) {
  if (in_child()) GTEST_SKIP();
  const auto store = make_system_credential_store();
  for (const auto& e : entries()) {
    EXPECT_EQ(store->read(kService, e.account).status, CredentialStatus::NoEntry) << e.account;
    ASSERT_TRUE(store->write(kService, e.account, "an older value")) << e.account;
    ASSERT_TRUE(store->write(kService, e.account, e.password)) << e.account;
  }
  // A blob one byte over the store's limit is refused, not cut.
  EXPECT_FALSE(store->write(kService, "ai-key-over", std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, 'k')));
  EXPECT_EQ(store->read(kService, "ai-key-over").status, CredentialStatus::NoEntry);
  // The same account under another service is another entry.
  EXPECT_EQ(store->read("com.example.other", entries().front().account).status, CredentialStatus::NoEntry);

  EXPECT_EQ(run_child(L"WindowsCredentialChild.ReadsWhatTheParentWrote"), 0u);
  for (const auto& e : entries()) {
    EXPECT_EQ(store->remove(kService, e.account), CredentialStatus::Found) << e.account;
    EXPECT_EQ(store->remove(kService, e.account), CredentialStatus::NoEntry) << e.account;
  }
  EXPECT_EQ(run_child(L"WindowsCredentialChild.FindsNothingAfterTheDelete"), 0u);
  // The child really looks: what it found before, it now misses.
  EXPECT_NE(run_child(L"WindowsCredentialChild.ReadsWhatTheParentWrote"), 0u);
}

TEST(WindowsCredentialStore, StoreKeyIsMadeOnceAndFoundByTheNextReader) {
  if (in_child()) GTEST_SKIP();
  auto entry = secret_store_entry(kStoreKeyAccount);
  ASSERT_TRUE(entry.ok());
  const auto made = get_or_create_store_key(*entry, true);
  ASSERT_TRUE(made.ok());
  const auto again = get_or_create_store_key(*entry, false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*made, *again);
  EXPECT_EQ(entry->delete_password(), CredentialStatus::Found);
  EXPECT_EQ(get_or_create_store_key(*entry, false).error().code, "KEYCHAIN_UNAVAILABLE");
}

}  // namespace
}  // namespace tavik::platform
