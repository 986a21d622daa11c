#include "windows/instance_claim.hpp"

#include <utility>

#include "tavik/file_system.hpp"
#include "tavik/paths.hpp"

namespace tavik::windows {
namespace {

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
  if (const PrivateFolder outcome = prepare_private_folder(folder); outcome != PrivateFolder::Ready) {
    return refused_folder(outcome, folder, english);
  }
  auto claim = platform::claim_single_instance(folder, hand_over);
  switch (claim.kind) {
    case platform::InstanceClaim::Kind::First: {
      StartClaim first;
      first.kind = StartClaim::Kind::First;
      first.listener = std::move(claim.listener);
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
