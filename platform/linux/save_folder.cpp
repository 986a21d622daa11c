/*
 * Picks a save dialog's starting folder: the first candidate that is a folder at that moment, else
 * an empty string.
 */
#include "tavik/platform/save_folder.hpp"

#include <sys/stat.h>

namespace tavik::platform {
namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts.
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string save_dialog_start_folder(const std::string& last_save_folder, const std::string& documents,
                                     const std::string& home) {
  for (const std::string* candidate : {&last_save_folder, &documents, &home}) {
    if (is_folder(*candidate)) return *candidate;
  }
  return {};
}

}  // namespace tavik::platform
