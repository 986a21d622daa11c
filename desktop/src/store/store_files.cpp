#include "store/store_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/store_errors.hpp"
#include "store/text_checks.hpp"
#include "tavik/atomic_file.hpp"
#include "tavik/envelope.hpp"
#include "tavik/file_system.hpp"
#include "tavik/paths.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::store {
namespace {

// Reads the file through the descriptor, refusing more than the cap even when the file grew after fstat.
Result<ByteBuffer> read_capped(int fd, std::uint64_t size_hint) {
  const std::uint64_t limit = kMaxStoreFileBytes + 1;
  ByteBuffer bytes(static_cast<std::size_t>(std::min(size_hint + 1, limit)));
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      if (bytes.size() >= limit) return fail(store_errors::STORE_SIZE);
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2 + 4096, limit)));
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errors::FILE_IO);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxStoreFileBytes) return fail(store_errors::STORE_SIZE);
  bytes.resize(used);
  return bytes;
}

}  // namespace

const StoreFiles& system_store_files() {
  static const StoreFiles files{
      [] { return app_data_folder(); },
      [](bool create) { return get_or_create_store_key(create); },
  };
  return files;
}

Result<std::filesystem::path> store_file_path(std::string_view name, const StoreFiles& files) {
  auto folder = files.folder();
  if (!folder) return fail(errors::FILE_IO);
  return *folder / std::string(name);
}

namespace {

// The path of a store file, for reading or writing it. Opening the folder also clears out what saves killed
// before their rename left there (the caller's store lock keeps this program's own saves out meanwhile).
Result<std::filesystem::path> open_store_folder(std::string_view name, const StoreFiles& files) {
  auto path = store_file_path(name, files);
  if (path) remove_stale_temporary_files(path->parent_path());
  return path;
}

}  // namespace

Result<std::optional<SecretBytes>> open_store_plaintext(std::string_view name, const StoreFiles& files) {
  auto path = open_store_folder(name, files);
  if (!path) return unexpected(std::move(path).error());

  // The descriptor is opened without following a link and checked before anything is read; O_NONBLOCK keeps
  // a FIFO planted under the name from stalling the open.
  const UniqueFd fd = open_for_reading_no_follow(*path);
  if (!fd.ok()) {
    if (errno == ENOENT) return std::optional<SecretBytes>{};
    if (errno == ELOOP) return fail(store_errors::STORE_SIZE);
    return fail(errors::FILE_IO);
  }
  const auto info = open_file_info(fd.get());
  if (!info) return fail(errors::FILE_IO);
  if (!info->regular || info->size > kMaxStoreFileBytes) return fail(store_errors::STORE_SIZE);
  auto envelope = read_capped(fd.get(), info->size);
  if (!envelope) return unexpected(std::move(envelope).error());

  auto key = files.key(false);
  if (!key) return unexpected(std::move(key).error());
  auto plaintext = open_envelope(*envelope, *key, as_bytes(name));
  if (!plaintext) return unexpected(std::move(plaintext).error());
  envelope->clear();
  envelope->shrink_to_fit();
  return std::optional<SecretBytes>(std::move(*plaintext));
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

Status write_sealed_store_file(std::string_view name, const ByteBuffer& envelope, const StoreFiles& files) {
  auto path = open_store_folder(name, files);
  if (!path) return unexpected(std::move(path).error());
  if (!ensure_private_folder(path->parent_path())) return fail(errors::FILE_IO);
  return write_file_atomically(*path, envelope, FileMode::Private);
}

Status delete_session_file(const StoreFiles& files) {
  auto path = store_file_path(kSessionFile, files);
  if (!path) return unexpected(std::move(path).error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(errors::FILE_IO);
  return {};
}

}  // namespace tavik::store
