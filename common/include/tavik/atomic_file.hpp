#pragma once
// Whole-file replacement that a reader can never see half done.

#include <cstdint>
#include <filesystem>
#include <span>

#include "tavik/error.hpp"

namespace tavik {

enum class FileMode {
  Private,  // 0600: the program's own data files
  User,     // 0666 less the umask, or the permissions of the file it replaces: files the user saves
};

// Writes bytes to a ".tavik-<uuid>.tmp" file beside the target, flushes it, renames it over the target and
// flushes the folder. Any failure gives FILE_IO (NATIVE_STATE when the random source fails) and leaves the
// target as it was; a temporary file that was created is removed again.
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             FileMode mode = FileMode::Private);

}  // namespace tavik
