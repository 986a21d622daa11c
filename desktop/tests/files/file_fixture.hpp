/*
 * Gives a test its own temporary folder, fake dialogs and an in-memory key store, and calls the
 * file command functions directly with them. The FileServices member ties these together, with a
 * callback that fetches the store key while state.store_lock is held. A test writes its input with
 * file(), enters a path in state.dropped_paths with grant(), calls run(), and reads the rejection
 * out of the outcome with code_of() or text_error_of().
 */
#pragma once
// A private folder, the shared state, scripted dialogs and an in-memory credential store for the file commands.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake_file_dialogs.hpp"
#include "files/files_commands.hpp"
#include "memory_credential_store.hpp"
#include "tavik/json.hpp"

namespace tavik::files::testing {

namespace fs = std::filesystem;

inline std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

struct FileFixture {
  FileFixture() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavik-files-XXXXXX";
    folder = fs::path(::mkdtemp(pattern));
  }
  ~FileFixture() {
    // With an error_code remove_all reports a failed cleanup here, where it is ignored, instead of
    // throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  fs::path file(const std::string& name, std::string_view content) {
    const fs::path p = folder / name;
    write_text(p, content);
    return p;
  }

  // Runs a command body the way the dispatcher does: arguments decoded from a JSON object.
  CommandOutcome run(std::string_view command, json::Json args = json::Json::object()) {
    CommandArgs decoded(command, args);
    CommandContext context{command, "workspace", decoded};
    if (command == "pick_files") return pick_files(context, services);
    if (command == "read_dropped_files") return read_dropped_files(context, services);
    // A command other than the two named above ends in save_export, so a further command needs its
    // own branch before this line.
    return save_export(context, services);
  }

  // The key is the canonical path, so the file must exist before it is granted: canonical() throws
  // otherwise. An age of five minutes dates the grant five minutes back, which lets a test try an
  // old grant without waiting.
  void grant(const fs::path& path, std::chrono::steady_clock::duration age = {}) {
    auto grants = state.dropped_paths.lock();
    (**grants)[fs::canonical(path).string()] = std::chrono::steady_clock::now() - age;
  }

  // The code of a NativeError rejection; empty for a success or a channel error.
  static std::string code_of(const CommandOutcome& outcome) {
    if (outcome.ok()) return {};
    const auto parsed = json::Json::parse(outcome.error().json);
    return parsed.is_object() ? parsed.at("code").get<std::string>() : std::string();
  }
  // The counterpart of code_of: only an error whose JSON is a bare string gives text here, and an
  // object gives an empty string.
  static std::string text_error_of(const CommandOutcome& outcome) {
    if (outcome.ok()) return {};
    const auto parsed = json::Json::parse(outcome.error().json);
    return parsed.is_string() ? parsed.get<std::string>() : std::string();
  }

  fs::path folder;
  NativeState state;
  platform::FakeFileDialogs dialogs;
  std::shared_ptr<platform::MemoryCredentialStore> keys = std::make_shared<platform::MemoryCredentialStore>();
  CredentialEntry key_entry{keys, std::string(kStoreKeyAccount)};
  // Members are initialised in the order they are declared, so services stays after the state,
  // dialogs and key_entry it uses. The callback holds this, so the fixture must stay where it was
  // built, and guard keeps the lock until the key has been fetched.
  FileServices services{state, dialogs, [this](bool create) -> Result<StoreKey> {
                          auto guard = state.store_lock.lock();
                          if (!guard) return unexpected(std::move(guard).error());
                          return get_or_create_store_key(key_entry, create);
                        }};
};

}  // namespace tavik::files::testing
