#pragma once
// File-system primitives for files and folders that others could have put in place: opening without
// following a link, telling a regular file from anything else, and the user's private folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/unique_fd.hpp"

namespace tavik {

// Opens an existing file for reading without following a last link (ELOOP), without blocking on a FIFO and
// without making a terminal the controlling one. An unset descriptor on failure, with errno telling why.
UniqueFd open_for_reading_no_follow(const std::filesystem::path& path);

// Opens a folder (for the *_in functions below) without following a last link. Unset on failure.
UniqueFd open_folder_no_follow(const std::filesystem::path& folder);

// Opens the file `name` of an open folder for writing, made with mode 0600 when missing, without following a
// link of that name (ELOOP); appending to what it holds, or emptying it first. A file of the user's that is
// open to others is narrowed to 0600 first. Unset on failure.
enum class WriteStart { append, truncate };
UniqueFd open_private_file_in(int folder_fd, const char* name, WriteStart start);

// Opens a file for reading and writing (a lock file), made with mode 0600 when missing (a file of the user's
// that is open to others is narrowed to 0600), without following a last link. Unset on failure, with errno
// telling why.
UniqueFd open_private_file_no_follow(const std::filesystem::path& path);

// What an open descriptor refers to; nothing when fstat fails.
struct OpenFileInfo {
  bool regular = false;   // a regular file (not a folder, device, FIFO or socket)
  std::uint64_t size = 0; // its size in bytes when regular
  bool private_to_user = false;  // owned by this user and closed to group and others (always so on Windows)
};
std::optional<OpenFileInfo> open_file_info(int fd);

// Whether the path (links followed) names a regular file.
bool is_regular_file(const std::filesystem::path& path);

// A folder that only this user can enter: a real folder (not a link), owned by the user, closed to group
// and others.
bool is_private_folder(const std::filesystem::path& folder);
// Makes the folder (mode 0700) when it is missing; then it must be a real folder owned by the user, and a
// looser mode is narrowed to 0700. What stood in the way when it cannot be made so.
enum class PrivateFolder { Ready, Link, NotAFolder, OtherOwner, Failed };
PrivateFolder prepare_private_folder(const std::filesystem::path& folder);
// The same, true when Ready.
bool make_private_folder(const std::filesystem::path& folder);

// A folder on the way to `folder` that someone other than the user (or root) could change, so that what lies
// below it could be swapped for something of theirs while the program runs. The way is looked at from the root
// down: a folder of the user's that no one else may pass through keeps everything below it safe; above such a
// folder, every folder must belong to the user or root and be writable by no one else (the mode's bits, a group
// with members other than the user, the entries of a POSIX ACL), where a sticky folder of root or of the user
// counts as safe. Links on the way are followed, and the folders that hold them count as folders on the way.
// `folder` itself is looked at too (what it holds is what others could swap); it must exist. Nothing when the
// way is safe (always so on Windows, whose profile folders are the user's by their inherited access rules).
struct LooseFolder {
  enum class Reason {
    OtherOwner,     // the folder belongs to another user (`name`)
    OthersWrite,    // every user may write to it
    GroupWrite,     // its group (`name`) has members besides the user, and may write to it
    AclUserWrite,   // an ACL entry lets the user `name` write to it
    AclGroupWrite,  // an ACL entry lets the group `name` write to it
    Unreadable,     // it could not be looked at
  };
  std::filesystem::path folder;
  Reason reason = Reason::Unreadable;
  std::string name;
  // The command that closes the folder ("chmod o-w /srv/shared"), empty where no change of the folder's own
  // rights helps (another owner, a folder that could not be looked at).
  std::string repair;
};
std::optional<LooseFolder> loose_folder_on_way(const std::filesystem::path& folder);

// The program's data folder, held open from the start's claim on: the files in it are then opened, replaced and
// removed through this descriptor (openat, renameat, unlinkat), so that the folder renamed away, or a link put
// in its place, after the start redirects nothing. Held once; a later call is ignored.
void hold_app_data_folder(UniqueFd folder);
// A new descriptor of the held data folder; unset when none is held (before the claim, in other programs).
UniqueFd held_app_data_folder();

// Opens the folder `name` of an open folder, made with mode 0700 when missing, without following a link of that
// name; it must be a folder of the user's, and a looser mode is narrowed to 0700. Unset on failure.
UniqueFd open_private_folder_in(int folder_fd, const char* name);

// A path by which every process of the user reaches the folder open as `folder_fd` in this process
// (/proc/<pid>/fd/<n>): it goes through the descriptor, not through the folder's name, so that the folder renamed
// away, or a link put in its place, afterwards redirects nothing. For other programs that take a folder by its
// path (the web view's processes); valid while the descriptor stays open.
std::filesystem::path open_folder_path(int folder_fd);

// $XDG_RUNTIME_DIR when it names an absolute, private folder.
std::optional<std::filesystem::path> user_runtime_folder();
// The user's private folder `name` for files of a running program: $XDG_RUNTIME_DIR/<name> when the
// variable names an absolute folder private to the user (user_runtime_folder), else <name>/runtime in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), never a folder in the shared temporary folder. Empty when it cannot be made private (a folder of
// another user or a link in its place is refused, not replaced).
std::string private_runtime_folder(std::string_view name);

}  // namespace tavik
