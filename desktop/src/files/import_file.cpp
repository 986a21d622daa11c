#include "files/import_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_errors.hpp"
#include "files/file_origin.hpp"
#include "tavik/base64.hpp"
#include "tavik/file_system.hpp"
#include "tavik/language.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::files {
namespace {

// Read through a limit one byte past the largest file, so a file that grew after the size check is noticed.
constexpr std::size_t kReadLimit = MAX_IMPORT_BYTES + 1;

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return {};
  return name;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t offset = 0) {
  return bytes.size() >= offset + prefix.size() && std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

bool is_utf8_text(std::span<const std::uint8_t> bytes) {
  if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return false;
  return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads the whole descriptor through kReadLimit bytes; none on a read error.
std::optional<ByteBuffer> read_all(int fd, std::size_t size_hint) {
  ByteBuffer buffer(std::min(std::max<std::size_t>(size_hint + 1, 4096), kReadLimit));
  std::size_t used = 0;
  while (used < kReadLimit) {
    if (used == buffer.size()) buffer.resize(std::min(buffer.size() * 2, kReadLimit));
    const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  buffer.resize(used);
  return buffer;
}

}  // namespace

std::string import_extension(std::string_view path) {
  const std::string_view name = last_component(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  if (!is_valid_utf8(extension)) return {};
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool content_matches(std::string_view extension, std::span<const std::uint8_t> bytes) {
  const bool text = extension == "csv" || extension == "txt" || extension == "md";
  bool accepted = false;
  if (extension == "pdf") {
    accepted = starts_with(bytes, "%PDF-");
  } else if (extension == "docx" || extension == "xlsx") {
    accepted = starts_with(bytes, "PK\x03\x04");
  } else if (extension == "png") {
    accepted = starts_with(bytes, "\x89PNG\r\n\x1a\n");
  } else if (extension == "jpg" || extension == "jpeg") {
    accepted = starts_with(bytes, "\xFF\xD8\xFF");
  } else if (extension == "webp") {
    accepted = starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8);
  } else if (text) {
    accepted = is_utf8_text(bytes);
  }
  if (!accepted) return false;
  // A one-byte text file cannot start like a program.
  if (text && bytes.size() < 2) return true;
  return !starts_with(bytes, "MZ") && !starts_with(bytes, "\x7F" "ELF");
}

std::string import_name(std::string_view path) {
  const std::string_view name = last_component(path);
  if (name.empty() || !is_valid_utf8(name)) return std::string(pick_text("Dokument", "Document"));
  // Cut after 240 characters: count the bytes that start a character.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && chars++ == kMaxNameChars) {
      return std::string(name.substr(0, i));
    }
  }
  return std::string(name);
}

Result<ImportedFile> import_file(const std::string& path, std::span<const std::uint8_t> store_key) {
  auto canonical = canonical_path(path);
  if (!canonical) return fail(errors::FILE_IO);

  // No blocking open of a FIFO or device, and no following of a link put in place after canonicalisation.
  const UniqueFd fd = open_for_reading_no_follow(*canonical);
  if (!fd.ok()) return fail(errno == ELOOP ? FILE_SIZE : errors::FILE_IO);
  const auto info = open_file_info(fd.get());
  if (!info) return fail(errors::FILE_IO);
  // Folders, links, devices, FIFOs and sockets are no files to import.
  if (!info->regular || info->size == 0 || info->size > MAX_IMPORT_BYTES) return fail(FILE_SIZE);
  auto bytes = read_all(fd.get(), static_cast<std::size_t>(info->size));
  if (!bytes) return fail(errors::FILE_IO);
  if (bytes->empty() || bytes->size() > MAX_IMPORT_BYTES) return fail(FILE_SIZE);

  if (!content_matches(import_extension(path), *bytes)) return fail(UNSUPPORTED_FILE);

  ImportedFile file;
  file.name = import_name(path);
  FileOrigin origin;
  origin.canonical_path = std::move(*canonical);
  origin.sha256 = sha256_of(*bytes);
  origin.byte_length = bytes->size();
  auto token = make_origin_token(origin, store_key);
  if (!token) return unexpected(std::move(token).error());
  file.origin_token = std::move(*token);
  file.bytes = std::move(*bytes);
  return file;
}

void write_base64_json_string(std::span<const std::uint8_t> bytes, json::Writer& writer) {
  // Base64 needs no escaping, so its text goes between the quotes as it is encoded. File contents are no
  // secret: OpenSSL's table encoder serves here, in chunks that stay in the cache on their way to the reply.
  constexpr std::size_t kChunk = 3 * 16384;
  unsigned char encoded[kChunk / 3 * 4 + 1];
  writer.raw("\"");
  std::string& out = writer.buffer();
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const int written = EVP_EncodeBlock(encoded, bytes.data() + at, static_cast<int>(n));
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
  }
  out.push_back('"');
}

void write_imported_file(const ImportedFile& file, json::Writer& writer) {
  writer.begin_object();
  writer.key("name").string(file.name);
  writer.key("bytes");
  write_base64_json_string(file.bytes, writer);
  writer.key("originToken");
  if (file.origin_token.empty()) {
    writer.null();
  } else {
    writer.string(file.origin_token);
  }
  writer.end_object();
}

std::size_t imported_reply_capacity(std::span<const std::uint64_t> file_sizes) {
  // Per file: the keys, a name of 240 characters escaped at worst, the token, and the encoder's end byte.
  constexpr std::size_t kPerFile = 64 + kMaxNameChars * 4 * 6 + kMaxOriginTokenChars + 8;
  std::size_t total = 128;
  for (const std::uint64_t size : file_sizes) {
    total += base64_encoded_size(static_cast<std::size_t>(std::min(size, MAX_IMPORT_BYTES))) + kPerFile;
  }
  return total;
}

}  // namespace tavik::files
