#pragma once
// The system's open and save dialogs. They run on the main thread; the calling worker thread waits for the
// user's answer. Never call them on the main thread itself.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::platform {

class WindowSystem;

// A named filter of the dialog: the files whose names end in "." and one of the extensions (any letter case).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  std::string title;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// The caller names no start folder: the dialog starts in the last save's folder, else in the user's documents
// or home folder (see save_folder.hpp). No parent window. The first filter's first extension is the default
// extension: a name typed without an extension gets it appended.
struct SaveDialogOptions {
  std::string title;
  std::string file_name;  // proposed name
  std::vector<FileFilter> filters;
};

enum class DialogOutcome {
  Chosen,
  Cancelled,
  Failed,  // the dialog could not be shown (no main thread to hand it to, no display)
};

struct OpenDialogResult {
  DialogOutcome outcome = DialogOutcome::Cancelled;
  // One entry per chosen item, in order; none for an item that is not a local file path.
  std::vector<std::optional<std::string>> paths;
};

struct SaveDialogResult {
  DialogOutcome outcome = DialogOutcome::Cancelled;
  std::optional<std::string> path;  // with Chosen; none when the choice is not a local file path
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Both block the calling thread until the dialog is answered.
  virtual OpenDialogResult open_files(const OpenDialogOptions& options) = 0;
  virtual SaveDialogResult save_file(const SaveDialogOptions& options) = 0;
};

// GtkFileChooserNative, shown through the window system's hand-over to the main thread.
std::unique_ptr<FileDialogs> make_gtk_file_dialogs(WindowSystem& windows);

}  // namespace tavik::platform
