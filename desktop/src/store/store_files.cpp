#include "store/store_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "store/store_errors.hpp"
#include "store/text_checks.hpp"
#include "tavik/atomic_file.hpp"
#include "tavik/envelope.hpp"
#include "tavik/file_system.hpp"
#include "tavik/paths.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::store {
namespace {

// Pieces of this size are read and opened at a time: small enough to stay in the processor's cache between
// the read, the opening and what the taker does with them.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// The longest UTF-8 sequence less one: what a piece may carry over to the next.
constexpr std::size_t kUtf8Carry = 3;

}  // namespace

const StoreFiles& system_store_files() {
  static const StoreFiles files{
      [] { return app_data_folder(); },
      [](bool create) { return get_or_create_store_key(create); },
      kStoreLockPatience,
      [] { return held_app_data_folder(); },
  };
  return files;
}

Result<std::filesystem::path> store_file_path(std::string_view name, const StoreFiles& files) {
  auto folder = files.folder();
  if (!folder) return fail(errors::FILE_IO);
  return *folder / std::string(name);
}

namespace {

// The store folder: the held one, else the folder opened by its name (made private first when `make`). Unset,
// with errno telling why, when it cannot be opened; FILE_IO when it has no name.
Result<UniqueFd> store_folder(const StoreFiles& files, bool make) {
  if (files.held_folder) {
    if (UniqueFd held = files.held_folder(); held.ok()) return held;
  }
  auto folder = files.folder();
  if (!folder) return fail(errors::FILE_IO);
  if (make && !ensure_private_folder(*folder)) return fail(errors::FILE_IO);
  return open_folder_no_follow(*folder);
}

}  // namespace

std::size_t complete_utf8_prefix(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= std::min(kUtf8Carry, n); ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back for the sequence's start
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

Result<bool> stream_store_plaintext(std::string_view name, const PlaintextTaker& take, const StoreFiles& files,
                                    const std::function<void(std::uint64_t size)>& size) {
  auto folder = store_folder(files, false);
  if (!folder) return unexpected(std::move(folder).error());
  if (!folder->ok()) {
    if (errno == ENOENT) return false;
    return fail(errors::FILE_IO);
  }
  // Opening the folder also clears out what saves killed before their rename left there (the caller's store
  // lock keeps this program's own saves out meanwhile).
  remove_stale_temporary_files_in(folder->get());

  // The descriptor is opened without following a link and checked before anything is read; O_NONBLOCK keeps
  // a FIFO planted under the name from stalling the open.
  const UniqueFd fd(::openat(folder->get(), std::string(name).c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) return fail(store_errors::STORE_SIZE);
    return fail(errors::FILE_IO);
  }
  const auto info = open_file_info(fd.get());
  if (!info) return fail(errors::FILE_IO);
  if (!info->regular || info->size > kMaxStoreFileBytes) return fail(store_errors::STORE_SIZE);
  if (size) size(info->size);

  // A failure to read, or a file that grew past the cap while it was read, comes before every other error;
  // the key's and the envelope's errors are held until the whole file was read.
  auto key = files.key(false);
  std::optional<NativeError> refused;  // the envelope's head refused, or opening failed
  std::array<std::uint8_t, kEnvelopeHeadSize> head{};
  std::size_t head_bytes = 0;
  std::optional<EnvelopeOpener> opener;
  // The last kEnvelopeTagSize bytes read are held back: at the end of the file they are the tag.
  ByteBuffer cipher(kPieceBytes + kEnvelopeTagSize);
  std::size_t held = 0;
  SecretBytes plain(kUtf8Carry + kPieceBytes);
  std::size_t carried = 0;
  std::uint64_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd.get(), cipher.data() + held, cipher.size() - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errors::FILE_IO);
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxStoreFileBytes) return fail(store_errors::STORE_SIZE);
    const std::size_t have = held + static_cast<std::size_t>(n);
    std::size_t at = 0;
    if (head_bytes < head.size()) {
      const std::size_t part = std::min(head.size() - head_bytes, have);
      std::memcpy(head.data() + head_bytes, cipher.data(), part);
      head_bytes += part;
      at = part;
      if (head_bytes == head.size() && key) {
        auto started = EnvelopeOpener::start(head, *key, as_bytes(name));
        if (started) {
          opener.emplace(std::move(*started));
        } else {
          refused = std::move(started).error();
        }
      }
    }
    if (have - at > kEnvelopeTagSize) {
      const std::size_t length = have - at - kEnvelopeTagSize;
      if (opener && !refused) {
        if (auto opened = opener->open({cipher.data() + at, length}, plain.data() + carried); opened) {
          const std::string_view text(reinterpret_cast<const char*>(plain.data()), carried + length);
          const std::size_t whole = complete_utf8_prefix(text);
          take(text.substr(0, whole));
          carried = text.size() - whole;
          std::memmove(plain.data(), plain.data() + whole, carried);
        } else {
          refused = std::move(opened).error();
        }
      }
      at += length;
    }
    held = have - at;
    std::memmove(cipher.data(), cipher.data() + at, held);
  }
  if (!key) return unexpected(std::move(key).error());
  if (total < kEnvelopeOverhead) return fail(errors::STORE_INVALID);
  if (refused) return unexpected(std::move(*refused));
  if (carried > 0) take({reinterpret_cast<const char*>(plain.data()), carried});
  if (auto authentic = opener->finish({cipher.data(), held}); !authentic) return unexpected(authentic.error());
  return true;
}

Result<std::optional<SecretBytes>> open_store_plaintext(std::string_view name, const StoreFiles& files) {
  SecretBytes plaintext;
  auto found = stream_store_plaintext(
      name,
      [&plaintext](std::string_view piece) {
        plaintext.insert(plaintext.end(), reinterpret_cast<const std::uint8_t*>(piece.data()),
                         reinterpret_cast<const std::uint8_t*>(piece.data()) + piece.size());
      },
      files,
      [&plaintext](std::uint64_t size) {
        if (size > kEnvelopeOverhead) plaintext.reserve(static_cast<std::size_t>(size - kEnvelopeOverhead));
      });
  if (!found) return unexpected(std::move(found).error());
  if (!*found) return std::optional<SecretBytes>{};
  return std::optional<SecretBytes>(std::move(plaintext));
}

Result<std::optional<SecretBytes>> read_store_plaintext(std::string_view name, const StoreFiles& files) {
  auto plaintext = open_store_plaintext(name, files);
  if (!plaintext || !*plaintext) return plaintext;
  const SecretBytes& bytes = **plaintext;
  if (!is_valid_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    return fail(store_errors::STORE_DATA_INVALID);
  }
  return plaintext;
}

Result<std::optional<std::string>> read_store_file(std::string_view name, const StoreFiles& files) {
  auto plaintext = read_store_plaintext(name, files);
  if (!plaintext) return unexpected(std::move(plaintext).error());
  if (!*plaintext) return std::optional<std::string>{};
  const SecretBytes& bytes = **plaintext;
  return std::optional<std::string>(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<ByteBuffer> seal_store_text(std::string_view name, std::string_view text, const StoreKey& key) {
  return seal_envelope(as_bytes(text), key, as_bytes(name));
}

Status write_store_file(std::string_view name, std::string_view text, const StoreFiles& files) {
  ByteBuffer envelope;
  {
    auto key = files.key(true);
    if (!key) return unexpected(std::move(key).error());
    auto sealed = seal_store_text(name, text, *key);
    if (!sealed) return unexpected(std::move(sealed).error());
    envelope = std::move(*sealed);
  }
  return write_sealed_store_file(name, envelope, files);
}

Result<UniqueFd> prepare_store_folder(const StoreFiles& files) {
  auto folder = store_folder(files, true);
  if (!folder) return unexpected(std::move(folder).error());
  if (!folder->ok()) return fail(errors::FILE_IO);
  remove_stale_temporary_files_in(folder->get());
  return folder;
}

Status write_sealed_store_file(std::string_view name, const ByteBuffer& envelope, const StoreFiles& files) {
  auto folder = prepare_store_folder(files);
  if (!folder) return unexpected(std::move(folder).error());
  return write_file_atomically_in(folder->get(), name, envelope, FileMode::Private);
}

Result<UniqueFd> lock_store_folder(const StoreFiles& files) {
  auto folder = store_folder(files, true);
  if (!folder) return unexpected(std::move(folder).error());
  if (!folder->ok()) return fail(errors::FILE_IO);
  UniqueFd fd = open_private_file_in(folder->get(), std::string(kStoreLockFile).c_str(), WriteStart::append);
  if (!fd.ok()) return fail(errors::FILE_IO);
  const auto deadline = std::chrono::steady_clock::now() + files.lock_patience;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(errors::FILE_IO);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return fail(store_errors::STORE_BUSY);
    // Short at first (another program's save usually ends soon), then at most 50 ms between tries.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

Status delete_session_file(const StoreFiles& files) {
  auto folder = store_folder(files, false);
  if (!folder) return unexpected(std::move(folder).error());
  if (!folder->ok()) {
    if (errno == ENOENT) return {};
    return fail(errors::FILE_IO);
  }
  if (::unlinkat(folder->get(), std::string(kSessionFile).c_str(), 0) != 0 && errno != ENOENT) {
    return fail(errors::FILE_IO);
  }
  return {};
}

}  // namespace tavik::store
