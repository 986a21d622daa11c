#pragma once
// The single instance of a start: one running program per data folder. The data folder is made private to
// the user first (a folder of another user, or a link in its place, is refused, and so is one whose way from
// the root passes a folder that others could change: loose_folder_on_way); what it holds must be the user's
// own too (an entry of another user, or a link among the program's files, is refused by name). Then the first
// start on it holds its lock and a later one hands its working directory and arguments to that one.

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tavik/platform/single_instance.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::windows {

struct StartClaim {
  enum class Kind { First, HandedOver, Refused } kind = Kind::Refused;
  std::unique_ptr<platform::InstanceListener> listener;  // First: holds the lock until the process ends
  UniqueFd folder;  // First: the data folder as checked, for the program to hold (hold_app_data_folder)
  std::string message;  // Refused: what the user reads, in the text language
  std::string detail;   // Refused: what went wrong, for the log
};

// The kind's name, as messages print it.
inline std::ostream& operator<<(std::ostream& out, StartClaim::Kind kind) {
  switch (kind) {
    case StartClaim::Kind::First: return out << "First";
    case StartClaim::Kind::HandedOver: return out << "HandedOver";
    case StartClaim::Kind::Refused: return out << "Refused";
  }
  return out << "StartClaim::Kind(" << static_cast<int>(kind) << ")";
}

// `data_folder` is the program's data folder (none when it cannot be resolved); its parents are made when
// missing, the folder itself is made or narrowed to 0700.
StartClaim claim_data_folder(const std::optional<std::filesystem::path>& data_folder,
                             const platform::HandOver& hand_over, bool english);

}  // namespace tavik::windows
