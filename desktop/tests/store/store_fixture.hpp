#pragma once
// A private store for tests: a fresh temporary folder and a store key kept in an in-memory credential store.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/native_state.hpp"
#include "recording_emitter.hpp"
#include "store/store_files.hpp"
#include "tavik/platform/credentials.hpp"
#include "tavik/envelope.hpp"
#include "memory_credential_store.hpp"

namespace tavik::store::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavik-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "com.tavik.desktop";
    credentials_ = std::make_shared<platform::MemoryCredentialStore>();
    const CredentialEntry entry(credentials_, std::string(kStoreKeyAccount));
    files_.folder = [this] { return std::optional<std::filesystem::path>(folder_); };
    files_.key = [entry](bool create) { return get_or_create_store_key(entry, create); };
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path path(std::string_view name) const { return folder_ / std::string(name); }

  // Seals text as a store file would be, with a key of the test's choosing.
  void plant(std::string_view name, std::string_view text, bool with_store_key = true) {
    StoreKey key;
    if (with_store_key) {
      key = *files_.key(true);
    } else {
      key.assign(kStoreKeySize, 0x5A);
    }
    auto sealed = seal_envelope(as_bytes(text), key, as_bytes(name));
    ASSERT_TRUE(sealed.ok());
    std::filesystem::create_directories(folder_);
    std::FILE* f = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(sealed->data(), 1, sealed->size(), f);
    std::fclose(f);
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::shared_ptr<platform::MemoryCredentialStore> credentials_;
  StoreFiles files_;
  NativeState state_;
  tavik::testing::RecordingEmitter emitter_;
};

// Marks a Guarded lock poisoned, as a holder unwound by an exception does.
template <class T>
void poison(Guarded<T>& guarded) {
  try {
    auto guard = guarded.lock();
    throw 1;
  } catch (int) {
  }
}

}  // namespace tavik::store::testing
