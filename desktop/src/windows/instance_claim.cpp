#include "windows/instance_claim.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tavik/file_system.hpp"
#include "tavik/paths.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::windows {
namespace {

// The web view's data lives in this folder of the data folder; its files are checked as the folder's own.
constexpr const char* kWebViewFolder = "webview";
// Deeper than the web view ever nests its folders: below this nothing more is looked at.
constexpr int kMaxCheckedDepth = 16;

// Something in the data folder that the program must not take as its own.
struct ForeignEntry {
  std::string name;  // relative to the data folder
  bool link = false; // a link (else: it belongs to another user)
};

// Looks through the open folder for entries of another user and, at the top (where the program's files lie,
// each opened by its name), for links. The web view's folder is looked through as a whole, and narrowed, when it
// was open to others: once closed, nobody else can have put anything in it, so later starts skip its walk.
std::optional<ForeignEntry> find_foreign_entry(int folder_fd, const std::string& prefix, bool top, int depth) {
  const int listed = ::dup(folder_fd);
  if (listed < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return std::nullopt;
  }
  ::rewinddir(dir);
  std::optional<ForeignEntry> found;
  while (!found) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string shown = prefix + name;
    if (st.st_uid != ::geteuid()) {
      found = ForeignEntry{shown, false};
    } else if (top && S_ISLNK(st.st_mode)) {
      found = ForeignEntry{shown, true};
    } else if (S_ISDIR(st.st_mode) && (!top || (name == kWebViewFolder && (st.st_mode & 07777) != 0700)) &&
               depth < kMaxCheckedDepth) {
      const UniqueFd inner(::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inner.ok()) continue;
      if (top) (void)::fchmod(inner.get(), 0700);
      found = find_foreign_entry(inner.get(), shown + "/", false, depth + 1);
    }
  }
  ::closedir(dir);
  return found;
}

StartClaim refused(std::string message, std::string detail) {
  StartClaim claim;
  claim.kind = StartClaim::Kind::Refused;
  claim.message = std::move(message);
  claim.detail = std::move(detail);
  return claim;
}

// "<headline>:\n<folder>\n\n<reason> <advice>"
std::string folder_text(const char* headline, const std::filesystem::path& folder, const char* reason,
                        const char* advice) {
  std::string text = headline;
  text += ":\n";
  text += folder.string();
  text += "\n\n";
  text += reason;
  if (advice[0] != '\0') {
    text += ' ';
    text += advice;
  }
  return text;
}

StartClaim refused_folder(PrivateFolder outcome, const std::filesystem::path& folder, bool english) {
  const char* headline = english ? "Tavik cannot use its data folder" : "Tavik kann seinen Datenordner nicht verwenden";
  const char* reason = "";
  const char* detail = "";
  switch (outcome) {
    case PrivateFolder::Link:
      reason = english ? "It is a link." : "Er ist ein Verweis.";
      detail = "the data folder is a link";
      break;
    case PrivateFolder::OtherOwner:
      reason = english ? "It belongs to another user." : "Er gehört einem anderen Benutzer.";
      detail = "the data folder belongs to another user";
      break;
    case PrivateFolder::NotAFolder:
      reason = english ? "Something other than a folder has its name." : "Unter seinem Namen liegt kein Ordner.";
      detail = "the data folder is not a folder";
      break;
    case PrivateFolder::Ready:
    case PrivateFolder::Failed:
      reason = english ? "It could not be created or closed to other users."
                       : "Er konnte nicht angelegt oder für andere Benutzer gesperrt werden.";
      detail = "the data folder could not be made private";
      break;
  }
  const char* advice = outcome == PrivateFolder::Failed
                           ? (english ? "Check its permissions, then start Tavik again."
                                      : "Prüfe seine Zugriffsrechte und starte Tavik dann erneut.")
                           : (english ? "Move it away, then start Tavik again."
                                      : "Entferne ihn oder benenne ihn um und starte Tavik dann erneut.");
  return refused(folder_text(headline, folder, reason, advice), detail);
}

StartClaim refused_entry(const ForeignEntry& entry, const std::filesystem::path& folder, bool english) {
  std::string reason;
  if (english) {
    reason = "It holds \"" + entry.name + "\", which " +
             (entry.link ? "is a link." : "belongs to another user.");
  } else {
    reason = "Darin liegt „" + entry.name + "“, " +
             (entry.link ? "ein Verweis." : "das einem anderen Benutzer gehört.");
  }
  return refused(folder_text(english ? "Tavik cannot use its data folder" : "Tavik kann seinen Datenordner nicht verwenden",
                             folder, reason.c_str(),
                             english ? "Move it away, then start Tavik again."
                                     : "Entferne es oder benenne es um und starte Tavik dann erneut."),
                 (entry.link ? "a link in the data folder: " : "an entry of another user in the data folder: ") +
                     entry.name);
}

// A folder on the way to the data folder that others could change: they could rename the data folder away
// while the program runs and put a folder of their own in its place. Names the folder, who could change it,
// and the change that closes it.
StartClaim refused_folder_above(const LooseFolder& loose, const std::filesystem::path& folder, bool english) {
  const std::string above = loose.folder.string();
  std::string reason;
  std::string detail;
  switch (loose.reason) {
    case LooseFolder::Reason::OthersWrite:
      reason = english ? "Every user can change the folder " + above + " above it."
                       : "Jeder Benutzer kann den Ordner " + above + " darüber verändern.";
      detail = "every user may write to it";
      break;
    case LooseFolder::Reason::GroupWrite:
    case LooseFolder::Reason::AclGroupWrite:
      reason = english ? "The group \"" + loose.name + "\" can change the folder " + above + " above it."
                       : "Die Gruppe „" + loose.name + "“ kann den Ordner " + above + " darüber verändern.";
      detail = "the group " + loose.name + " may write to it";
      break;
    case LooseFolder::Reason::AclUserWrite:
      reason = english ? "The user \"" + loose.name + "\" can change the folder " + above + " above it."
                       : "Der Benutzer „" + loose.name + "“ kann den Ordner " + above + " darüber verändern.";
      detail = "the user " + loose.name + " may write to it";
      break;
    case LooseFolder::Reason::OtherOwner:
      reason = english ? "The folder " + above + " above it belongs to the user \"" + loose.name + "\"."
                       : "Der Ordner " + above + " darüber gehört dem Benutzer „" + loose.name + "“.";
      detail = "it belongs to the user " + loose.name;
      break;
    case LooseFolder::Reason::Unreadable:
      reason = english ? "The folder " + above + " above it could not be checked."
                       : "Der Ordner " + above + " darüber konnte nicht geprüft werden.";
      detail = "it could not be checked";
      break;
  }
  std::string advice;
  if (!loose.repair.empty()) {
    advice = english ? "Close it with \"" + loose.repair +
                           "\" or choose a data folder of your own (XDG_DATA_HOME), then start Tavik again."
                     : "Schließe ihn mit „" + loose.repair +
                           "“ oder wähle einen eigenen Datenordner (XDG_DATA_HOME) und starte Tavik dann erneut.";
  } else {
    advice = english ? "Choose a data folder of your own (XDG_DATA_HOME), then start Tavik again."
                     : "Wähle einen eigenen Datenordner (XDG_DATA_HOME) und starte Tavik dann erneut.";
  }
  return refused(folder_text(english ? "Tavik cannot use its data folder" : "Tavik kann seinen Datenordner nicht verwenden",
                             folder, reason.c_str(), advice.c_str()),
                 "a folder above the data folder is open to others: " + above + ": " + detail);
}

}  // namespace

StartClaim claim_data_folder(const std::optional<std::filesystem::path>& data_folder,
                             const platform::HandOver& hand_over, bool english) {
  if (!data_folder) {
    return refused(english ? "Tavik cannot find its data folder. Set HOME or XDG_DATA_HOME, then start Tavik again."
                           : "Tavik findet seinen Datenordner nicht. Setze HOME oder XDG_DATA_HOME und starte Tavik "
                             "dann erneut.",
                   "no data folder");
  }
  const std::filesystem::path& folder = *data_folder;
  // The folders above are the user's own ($XDG_DATA_HOME or ~/.local/share); missing ones are made private.
  if (folder.has_parent_path() && !ensure_private_folder(folder.parent_path())) {
    return refused_folder(PrivateFolder::Failed, folder, english);
  }
  if (auto loose = loose_folder_on_way(folder.parent_path())) return refused_folder_above(*loose, folder, english);
  if (const PrivateFolder outcome = prepare_private_folder(folder); outcome != PrivateFolder::Ready) {
    return refused_folder(outcome, folder, english);
  }
  // What others left in the folder while it was open to them stays theirs after the narrowing (and a lock
  // file of theirs could be held for ever): it is refused before anything in the folder is used.
  // The descriptor that was checked is the one the program keeps: every later file operation in the folder goes
  // through it, not through the folder's name.
  UniqueFd opened = open_folder_no_follow(folder);
  if (!opened.ok()) return refused_folder(PrivateFolder::Failed, folder, english);
  if (auto entry = find_foreign_entry(opened.get(), "", true, 0)) return refused_entry(*entry, folder, english);
  auto claim = platform::claim_single_instance(opened.get(), hand_over);
  switch (claim.kind) {
    case platform::InstanceClaim::Kind::First: {
      StartClaim first;
      first.kind = StartClaim::Kind::First;
      first.listener = std::move(claim.listener);
      first.folder = std::move(opened);
      return first;
    }
    case platform::InstanceClaim::Kind::HandedOver: {
      StartClaim handed;
      handed.kind = StartClaim::Kind::HandedOver;
      return handed;
    }
    case platform::InstanceClaim::Kind::Unreachable:
      return refused(
          folder_text(english ? "Tavik is already running with this data folder but does not answer"
                              : "Tavik läuft bereits mit diesem Datenordner, antwortet aber nicht",
                      folder, english ? "Quit the running Tavik, then start it again." : "Beende das laufende Tavik und starte es dann erneut.", ""),
          "the running program did not take the hand-over: " + claim.error);
    case platform::InstanceClaim::Kind::Failed:
      break;
  }
  return refused(folder_text(english ? "Tavik cannot lock its data folder" : "Tavik kann seinen Datenordner nicht sperren",
                             folder,
                             english ? "Check its permissions, then start Tavik again."
                                     : "Prüfe seine Zugriffsrechte und starte Tavik dann erneut.",
                             ""),
                 "the instance lock could not be taken: " + claim.error);
}

}  // namespace tavik::windows
