// Whole-file replacement on Windows. The temporary file is open without read or write sharing from its
// creation until MoveFileExW (replace, write-through) has given it the target's name, so a sweep (which must
// open it alone) can tell a running save from a leftover. Access rules come from the folder: below the
// user's profile only the user (and the system) may read the files.
#include "tavik/atomic_file.hpp"

#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "tavik/uuid.hpp"

namespace tavik {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (ok()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

bool write_all(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

std::filesystem::path temporary_name(const std::filesystem::path& folder, const Uuid& uuid) {
  const std::string name = ".tavik-" + to_string(uuid) + ".tmp";
  return folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, FileMode) {
  if (!target.has_filename() || !target.has_parent_path()) return fail(errors::FILE_IO);
  const std::filesystem::path folder = target.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(errors::FILE_IO);

  Handle file;
  std::filesystem::path temp;
  for (int attempt = 0; attempt < 3 && !file.ok(); ++attempt) {
    const auto uuid = new_uuid_v4();
    if (!uuid) return fail(errors::NATIVE_STATE);
    temp = temporary_name(folder, *uuid);
    // Others may only delete or rename it: the rename below opens it once more for that.
    file.reset(::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok() && ::GetLastError() != ERROR_FILE_EXISTS) return fail(errors::FILE_IO);
  }
  if (!file.ok()) return fail(errors::FILE_IO);

  bool ok = write_all(file.get(), bytes.data(), bytes.size()) && ::FlushFileBuffers(file.get());
  // The handle (and with it the claim on the name) is let go only once the file has its final name.
  ok = ok && ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    FILE_DISPOSITION_INFO remove{TRUE};
    ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    return fail(errors::FILE_IO);
  }
  return {};
}

void remove_stale_temporary_files(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = (folder / L".tavik-*.tmp").native();
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> candidates;
  do {
    std::string narrow;
    for (const wchar_t* c = entry.cFileName; *c != L'\0'; ++c) narrow.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    if (is_atomic_temporary_name(narrow)) candidates.emplace_back(entry.cFileName);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  for (const std::wstring& name : candidates) {
    const std::filesystem::path path = folder / name;
    // Alone or not at all: a running save holds the file open until its rename. A link is opened as
    // itself and left alone, and so is a folder (it cannot be opened this way).
    const Handle file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.ok()) continue;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    FILE_DISPOSITION_INFO remove{TRUE};
    ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
  }
}

}  // namespace tavik
