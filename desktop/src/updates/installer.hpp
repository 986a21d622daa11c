#pragma once
// Installing a verified release on Linux, without a package manager or root rights. The program lives in an
// install root:
//
//   <root>/versions/<version>/tavik   one folder per installed version
//   <root>/current -> versions/<version>
//
// and is started as <root>/current/tavik. A release file is a tar archive (gzip or xz compressed, or not) of
// the program's plain regular files (sparse ones too). Its headers are read first: the sizes they declare must
// add up to at most kMaxUnpackedBytes, and their sparse maps list at most kMaxSparseMapEntries blocks together
// (counted before the archive reader builds them, archive_scan.hpp), before anything is written. It is then
// unpacked into versions/<version>/ (staged under a temporary name, every file as long as its header declares
// and its data never past that, every file and folder synced, then renamed into place), and the `current` link
// is replaced by one rename. Then the program executes current/tavik with its own arguments.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "tavik/platform/store_key.hpp"
#include "tavik/result.hpp"

namespace tavik::updates {

inline constexpr std::uint64_t kMaxUnpackedBytes = 1'073'741'824;
inline constexpr std::size_t kMaxArchiveEntries = 10'000;

// The install root of the running program (its path with links resolved): its folder must be
// <root>/versions/<name>, <root>/current must be a link to that folder, and the user must be able to write
// the root and its versions folder. UPDATE_INSTALL_FAILED otherwise.
Result<std::filesystem::path> find_install_root(const std::filesystem::path& running_program);

// The path that starts this program across updates: <root>/current/<program name> when the program (its path
// with links resolved) lies in <root>/versions/<name> and <root>/current points to that folder, so that an
// entry naming it starts whichever version `current` points to; the running program's own path otherwise.
std::filesystem::path stable_program_path(const std::filesystem::path& running_program);

// Unpacks the archive into versions/<version> of the root and points `current` at it. On any failure
// UPDATE_INSTALL_FAILED, and `current` is left as it was.
Status install_release(const std::filesystem::path& root, std::string_view version,
                       std::span<const std::uint8_t> archive);

// Executes the program with this process's arguments, holding the store lock so that no store write is cut,
// with every descriptor beyond the standard three closed on exec. Returns only when that failed, with
// UPDATE_RESTART_FAILED: the installed version stays in place and starts with the next start of the program.
Status restart_program(StoreLock& store_lock, const std::filesystem::path& program);

// The path of the running program, links resolved.
std::filesystem::path running_program_path();

}  // namespace tavik::updates
