// The save dialog on a real (virtual) display, run through scripts/harness/with-display: where it starts when
// the caller names no folder. GTK's own choice would be the working directory; the user expects the documents
// folder, and after a save the folder of that save.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tavik/platform/file_dialogs.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

// The shown file chooser (GtkFileChooserNative's own dialog where no desktop portal is used), once it has a
// folder.
GtkFileChooser* shown_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      found = GTK_FILE_CHOOSER(item->data);
    }
  }
  g_list_free(windows);
  if (found == nullptr) return nullptr;
  gchar* folder = gtk_file_chooser_get_current_folder(found);
  if (folder == nullptr) return nullptr;
  g_free(folder);
  return found;
}

struct Answer {
  std::string folder_shown;
  std::string choose_in;  // empty: cancel
};

// Polls the main loop for the dialog, notes its folder and answers it: a file in `choose_in`, or cancel.
gboolean answer_when_shown(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GtkFileChooser* chooser = shown_chooser();
  if (chooser == nullptr) return G_SOURCE_CONTINUE;
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  answer->folder_shown = folder;
  g_free(folder);
  if (answer->choose_in.empty()) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  } else {
    gtk_file_chooser_set_current_folder(chooser, answer->choose_in.c_str());
    gtk_file_chooser_set_current_name(chooser, "result.pdf");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }
  return G_SOURCE_REMOVE;
}

TEST(GtkSaveDialog, StartsInDocumentsThenInTheLastSavesFolderNeverInTheWorkingDirectory) {
  const fs::path root = fs::temp_directory_path() / ("tavik-save-dialog-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path home = root / "home", documents = home / "Dokumente", config = root / "config",
                 started_in = root / "checkout", elsewhere = root / "elsewhere";
  for (const fs::path& folder : {documents, config, started_in, elsewhere}) fs::create_directories(folder);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  // Set before GLib reads and keeps them.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::unsetenv("GTK_USE_PORTAL");
  ::unsetenv("TAVIK_TEST_DIALOG_ANSWER");
  fs::current_path(started_in);

  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  auto dialogs = make_gtk_file_dialogs(*windows);
  const SaveDialogOptions options{"Save new result file", "result.pdf", {{"PDF", {"pdf"}}}};

  Answer first{"", elsewhere.string()}, second{"", ""};
  SaveDialogResult saved, cancelled;
  std::thread worker;
  const int code = windows->run_event_loop([&] {
    worker = std::thread([&] {
      windows->post([&] { g_timeout_add(50, answer_when_shown, &first); });
      saved = dialogs->save_file(options);
      windows->post([&] { g_timeout_add(50, answer_when_shown, &second); });
      cancelled = dialogs->save_file(options);
      windows->exit(0);
    });
  });
  worker.join();
  EXPECT_EQ(code, 0);

  EXPECT_EQ(first.folder_shown, documents.string());
  ASSERT_EQ(saved.outcome, DialogOutcome::Chosen);
  EXPECT_EQ(saved.path, (elsewhere / "result.pdf").string());
  EXPECT_EQ(second.folder_shown, elsewhere.string());
  EXPECT_EQ(cancelled.outcome, DialogOutcome::Cancelled);
  fs::current_path(root.parent_path());
  // The file chooser keeps its settings through dconf, whose service may still be writing them into the config
  // folder while this removes it (seen: config/dconf/user); then a folder is not empty yet, and the removal is tried
  // again.
  std::error_code not_yet;
  for (int attempt = 0; attempt < 50 && fs::remove_all(root, not_yet) == static_cast<std::uintmax_t>(-1); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace
}  // namespace tavik::platform
