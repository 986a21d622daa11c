#pragma once
// Reading one file the user handed over: regular files only, size checked before reading, the type checked
// against both the extension and the first bytes, programs refused; the result carries an origin token.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tavik/error.hpp"
#include "tavik/json.hpp"
#include "tavik/secret.hpp"

namespace tavik::files {

inline constexpr std::size_t MAX_IMPORT_FILES = 12;
inline constexpr std::size_t kMaxNameChars = 240;

struct ImportedFile {
  std::string name;
  ByteBuffer bytes;
  std::string origin_token;  // always set by import_file; the reply writes null when empty
};

// The text after the last dot of the file name, lower-cased in ASCII; empty when there is none.
std::string import_extension(std::string_view path);
// Whether the content is a real file of that extension (and not a program).
bool content_matches(std::string_view extension, std::span<const std::uint8_t> bytes);
// The last component of the path cut to 240 characters, or the language's fallback name.
std::string import_name(std::string_view path);

// Canonicalises, opens without following a final link and without blocking, checks the open file, reads it,
// checks its type and seals its origin.
Result<ImportedFile> import_file(const std::string& path, std::span<const std::uint8_t> store_key);

// The bytes as one JSON string of padded standard Base64, encoded straight into the writer's buffer.
void write_base64_json_string(std::span<const std::uint8_t> bytes, json::Writer& writer);

// {"name":...,"bytes":...,"originToken":...}
void write_imported_file(const ImportedFile& file, json::Writer& writer);
// The buffer size a reply holding files of these sizes needs, so the reply is written without growing.
std::size_t imported_reply_capacity(std::span<const std::uint64_t> file_sizes);

}  // namespace tavik::files
