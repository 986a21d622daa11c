#include "store/workspace.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <future>

#include "store/session.hpp"
#include "store/store_errors.hpp"
#include "store/text_checks.hpp"
#include "tavik/json.hpp"

namespace tavik::store {
namespace {

std::string_view as_text(const SecretBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string workspace_revision(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 cannot fail on valid arguments; a failure would leave length at 0 and give an empty revision,
  // which never matches a stored one.
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

Result<std::optional<std::string>> load_workspace_blocking(NativeState& state, const StoreFiles& files) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  return read_store_file(kWorkspaceFile, files);
}

Result<std::string> save_workspace_blocking(NativeState& state, EventEmitter& emitter, std::string_view data,
                                            const std::optional<std::string>& expected_hash,
                                            std::string_view window_label, const StoreFiles& files) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  // Independent work runs beside the read and open of the stored draft: the new text's revision, and, when
  // the store key exists already, its envelope. The envelope is written only when the checks below let the
  // save through; otherwise it is dropped unwritten.
  auto new_revision = std::async(std::launch::async, [data] { return workspace_revision(data); });
  std::future<Result<ByteBuffer>> sealed;
  if (auto key = files.key(false)) {
    sealed = std::async(std::launch::async, [data, key = std::move(*key)] {
      return seal_store_text(kWorkspaceFile, data, key);
    });
  }
  {
    // A stored draft that cannot be opened blocks every save.
    auto current = open_store_plaintext(kWorkspaceFile, files);
    if (!current) return unexpected(std::move(current).error());
    if (*current) {
      const std::string_view stored = as_text(**current);
      // The stored draft's revision only matters to let a changed text through; it is taken beside the
      // draft's UTF-8 check, and joined before the plaintext goes.
      std::future<std::string> stored_revision;
      if (expected_hash) stored_revision = std::async(std::launch::async, [stored] { return workspace_revision(stored); });
      const bool valid = is_valid_utf8(stored);
      const std::string revision = stored_revision.valid() ? stored_revision.get() : std::string();
      if (!valid) return fail(store_errors::STORE_DATA_INVALID);
      if (stored == data) return new_revision.get();  // the same text has the same revision
      if (!expected_hash || *expected_hash != revision) return fail(store_errors::WORKSPACE_CONFLICT);
    } else if (expected_hash) {
      return fail(store_errors::WORKSPACE_CONFLICT);
    }
  }  // the old plaintext is released (and zeroed) here
  Status written;
  if (sealed.valid()) {
    auto envelope = sealed.get();
    written = envelope ? write_sealed_store_file(kWorkspaceFile, *envelope, files) : Status(unexpected(envelope.error()));
  } else {
    written = write_store_file(kWorkspaceFile, data, files);
  }
  if (!written) return unexpected(std::move(written).error());
  if (!emitter.emit_to_all_windows(kWorkspaceUpdatedEvent, window_label_payload(window_label))) {
    return fail(errors::NATIVE_STATE);
  }
  return new_revision.get();
}

Result<std::string> load_workspace(NativeState& state, const StoreFiles& files) {
  std::optional<SecretBytes> plaintext;
  {
    auto lock = state.store_lock.lock();
    if (!lock) return unexpected(std::move(lock).error());
    auto read = read_store_plaintext(kWorkspaceFile, files);
    if (!read) return unexpected(std::move(read).error());
    plaintext = std::move(*read);
  }
  if (!plaintext) return std::string("null");
  // Quoted straight from the opened plaintext, which is zeroed when it goes.
  std::string reply;
  json::append_quoted(reply, as_text(*plaintext));
  return reply;
}

Result<std::string> save_workspace(NativeState& state, EventEmitter& emitter, std::string_view calling_label,
                                   std::string_view data, const std::optional<std::string>& expected_hash,
                                   const StoreFiles& files) {
  if (data.size() > kMaxWorkspaceBytes || !is_well_formed_json(data)) return fail(store_errors::WORKSPACE_INVALID);
  auto revision = save_workspace_blocking(state, emitter, data, expected_hash, calling_label, files);
  if (!revision) return unexpected(std::move(revision).error());
  std::string reply;
  json::append_quoted(reply, *revision);
  return reply;
}

}  // namespace tavik::store
