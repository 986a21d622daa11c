#pragma once
// Whole-file replacement that a reader can never see half done.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "tavik/error.hpp"

namespace tavik {

enum class FileMode {
  Private,  // 0600: the program's own data files
  User,     // 0666 less the umask, or the permissions of the file it replaces: files the user saves
};

// Writes bytes to a ".tavik-<uuid>.tmp" file beside the target, flushes it, renames it over the target and
// flushes the folder. Any failure gives FILE_IO (NATIVE_STATE when the random source fails) and leaves the
// target as it was; a temporary file that was created is removed again. The temporary file is locked
// (flock) from its creation until it has its final name, so that a running save can be told from a leftover.
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             FileMode mode = FileMode::Private);
// The same for the file `name` of an open folder: the temporary file, the rename and the flush all go through
// the descriptor, so that a folder renamed, or a link put in its place, meanwhile changes nothing. `name` is a
// plain name (no '/'). Not on Windows.
Status write_file_atomically_in(int folder_fd, std::string_view name, std::span<const std::uint8_t> bytes,
                                FileMode mode = FileMode::Private);

// The same replace in steps, for bytes that are made piece by piece while the caller decides whether the
// target is to be replaced at all: begin makes and locks the temporary file, write adds to it, sync forces it
// to the disk, and commit moves it over the target (syncing first when sync was not called) and flushes the
// folder. Dropping the writer without a commit, or a failed step, removes the temporary file and leaves the
// target as it was. Errors as those of write_file_atomically.
class AtomicFileWriter {
 public:
  static Result<AtomicFileWriter> begin(const std::filesystem::path& target, FileMode mode = FileMode::Private);
  // The file `name` of an open folder, every step relative to that folder's descriptor (a copy is kept).
  static Result<AtomicFileWriter> begin_in(int folder_fd, std::string_view name, FileMode mode = FileMode::Private);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  ~AtomicFileWriter();

  Status write(std::span<const std::uint8_t> bytes);
  Status sync();
  Status commit();

 private:
  AtomicFileWriter() = default;
  void abandon() noexcept;
  int fd_ = -1;
  int folder_ = -1;      // the folder the names are in
  std::string target_;   // names in that folder
  std::string temp_;
  bool synced_ = false;
  std::uint64_t written_ = 0;  // bytes written so far
  std::uint64_t started_ = 0;  // of which sent on their way to the disk
};

// True for the names write_file_atomically gives its temporary files: ".tavik-", a lower-case UUID in the
// 8-4-4-4-12 form, ".tmp".
bool is_atomic_temporary_name(std::string_view name);

// Removes what saves killed before their rename left in the folder: plain files of this user with a
// temporary name of ours and no save holding them. Anything else (another program's file, a link, a folder,
// a running save's file) is left alone; failures are ignored.
void remove_stale_temporary_files(const std::filesystem::path& folder);
// The same in an open folder. Not on Windows.
void remove_stale_temporary_files_in(int folder_fd);

}  // namespace tavik
