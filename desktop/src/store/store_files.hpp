#pragma once
// The store files: one sealed envelope each in the application data folder, sealed with the store key and
// with the file's name as associated data. Every caller holds the store lock of NativeState.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/error.hpp"
#include "tavik/secret.hpp"
#include "tavik/unique_fd.hpp"
#include "tavik/platform/store_key.hpp"

namespace tavik::store {

inline constexpr std::string_view kSessionFile = "session.enc";
inline constexpr std::string_view kWorkspaceFile = "workspace.enc";
// The largest store file that is read: 64 MiB and 100 bytes.
inline constexpr std::uint64_t kMaxStoreFileBytes = 67'108'964;

// Where the store files live and where their key comes from. The program uses system_store_files(): the
// application data folder and the store key's credential entry; tests hand in a folder and a key of their own.
// How long a save waits for the lock file beside the store files (lock_store_folder) before it gives up.
inline constexpr std::chrono::milliseconds kStoreLockPatience{10'000};

struct StoreFiles {
  std::function<std::optional<std::filesystem::path>()> folder;
  std::function<Result<StoreKey>(bool create)> key;
  std::chrono::milliseconds lock_patience = kStoreLockPatience;
  // A descriptor of the folder held since the start (a new one each call): when it gives one, every file is
  // read, written, locked and removed through it, never through the folder's name, so that the folder renamed
  // away or a link put in its place later redirects nothing. Null, or unset: the folder is opened by its name
  // (without following a last link) for each operation.
  std::function<UniqueFd()> held_folder;
};
const StoreFiles& system_store_files();

// The full path of a store file; FILE_IO when the folder cannot be resolved.
Result<std::filesystem::path> store_file_path(std::string_view name, const StoreFiles& files = system_store_files());

// The opened plaintext of a store file, checked to be UTF-8; none when the file does not exist. A link, a
// directory or anything but a plain file, or a file above kMaxStoreFileBytes, is STORE_SIZE and is not read.
// The key is read, never made (KEYCHAIN_UNAVAILABLE when there is none).
Result<std::optional<SecretBytes>> read_store_plaintext(std::string_view name,
                                                        const StoreFiles& files = system_store_files());
// Opens a store file while it is read, a piece at a time, without holding the whole envelope or plaintext:
// each opened piece goes to `take` at once, cut between UTF-8 characters (the last piece holds whatever is
// left). The pieces are not authentic until the call succeeds: on an error the taker discards what it got.
// `size`, when given, learns the file's size before the first piece. False when the file does not exist.
// Errors, and their order, as those of open_store_plaintext.
using PlaintextTaker = std::function<void(std::string_view piece)>;
Result<bool> stream_store_plaintext(std::string_view name, const PlaintextTaker& take,
                                    const StoreFiles& files = system_store_files(),
                                    const std::function<void(std::uint64_t size)>& size = {});
// The length of the part of the text that ends on a UTF-8 character boundary: all of it unless it ends in the
// first bytes of a sequence whose rest is missing.
std::size_t complete_utf8_prefix(std::string_view text);

// The store folder, open for writing a store file in it (AtomicFileWriter::begin_in): the held folder, else the
// folder by its name made private first; what saves killed before their rename left there is removed.
Result<UniqueFd> prepare_store_folder(const StoreFiles& files = system_store_files());

// The opened plaintext without the UTF-8 check, for a caller that runs that check beside other work on it.
Result<std::optional<SecretBytes>> open_store_plaintext(std::string_view name,
                                                        const StoreFiles& files = system_store_files());
// The same as text.
Result<std::optional<std::string>> read_store_file(std::string_view name,
                                                   const StoreFiles& files = system_store_files());

// Seals the text (making the store key if there is none) and replaces the file atomically.
Status write_store_file(std::string_view name, std::string_view text, const StoreFiles& files = system_store_files());
// The two halves of write_store_file, for a caller that seals ahead: the envelope of the text for the file,
// and the atomic replace of the file with such an envelope.
Result<ByteBuffer> seal_store_text(std::string_view name, std::string_view text, const StoreKey& key);
Status write_sealed_store_file(std::string_view name, const ByteBuffer& envelope,
                               const StoreFiles& files = system_store_files());

// Serialises a read-decide-write of the store across processes: an exclusive flock on the lock file beside
// the store files (the folder made private when missing), held until the descriptor is closed. The store
// lock of NativeState orders this program's own threads; this one orders programs that share the folder.
// STORE_BUSY when another holds it for longer than the files' lock_patience (a holder that never lets go must
// not stall every save, and behind the store lock every load, without a word; the caller tries again later),
// FILE_IO when it cannot be taken for any other reason.
inline constexpr std::string_view kStoreLockFile = "store.lock";
Result<UniqueFd> lock_store_folder(const StoreFiles& files = system_store_files());

// Removes session.enc; a missing file counts as success.
Status delete_session_file(const StoreFiles& files = system_store_files());

}  // namespace tavik::store
