// The open and save dialogs on GTK 3: GtkFileChooserNative (the desktop portal where there is one), shown on
// the main thread through the window system while the calling worker waits for the answer. A save dialog
// without a folder of its own starts in the last save's folder, else in the documents or home folder: GTK
// itself would open the program's working directory.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "tavik/platform/file_dialogs.hpp"
#include "tavik/platform/save_folder.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::platform {
namespace {

// "pdf" -> "*.[pP][dD][fF]": GTK's patterns are case-sensitive, a chosen "REPORT.PDF" is still a PDF.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& extension : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

std::optional<std::string> local_path(GFile* file) {
  gchar* path = g_file_get_path(file);
  if (path == nullptr) return std::nullopt;
  std::string text(path);
  g_free(path);
  return text;
}

// A typed name without an extension gets the default one, as the dialogs of other systems do.
std::string with_default_extension(const std::string& path, const std::string& extension) {
  if (extension.empty()) return path;
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) return path;
  return path + "." + extension;
}

struct OpenRequest {
  OpenDialogOptions options;
  std::promise<OpenDialogResult> answer;
};

struct SaveRequest {
  SaveDialogOptions options;
  std::string folder;  // set when the dialog is shown again for a completed name
  std::promise<SaveDialogResult> answer;
};

void show_save(std::unique_ptr<SaveRequest> request);

// The folder of the last chosen save path in this process; touched on the main thread only.
std::string& last_save_folder() {
  static std::string folder;
  return folder;
}

std::string save_start_folder() {
  const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const gchar* home = g_get_home_dir();
  return save_dialog_start_folder(last_save_folder(), documents != nullptr ? documents : "",
                                  home != nullptr ? home : "");
}

// GTK's own chooser behind GtkFileChooserNative, where it shows one (no desktop portal): a
// GtkFileChooserDialog toplevel made together with the native dialog. Null where there is none.
GtkWidget* new_fallback_chooser(GList* toplevels_before) {
  GtkWidget* found = nullptr;
  GList* now = gtk_window_list_toplevels();
  for (GList* item = now; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && g_list_find(toplevels_before, item->data) == nullptr) {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(now);
  return found;
}

void reveal_at_once(GtkWidget* widget, gpointer) {
  if (GTK_IS_REVEALER(widget)) {
    gtk_revealer_set_transition_type(GTK_REVEALER(widget), GTK_REVEALER_TRANSITION_TYPE_NONE);
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), reveal_at_once, nullptr);
}

// Ctrl+L moves the keyboard focus to the chooser's location field at once, but the field only comes on
// screen when the revealer around it has begun to slide in, a frame later (much later on a busy machine).
// Key events in between go to a widget that is not realized: GTK complains (gtk_widget_event: assertion
// 'WIDGET_REALIZED_FOR_EVENT' failed) and drops them, so a typed path loses its first characters or all of
// them. Without the slide the field is on screen before the next key is read.
GtkFileChooserNative* new_chooser(const std::string& title, GtkFileChooserAction action) {
  GList* before = gtk_window_list_toplevels();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
  if (GtkWidget* fallback = new_fallback_chooser(before)) reveal_at_once(fallback, nullptr);
  g_list_free(before);
  return dialog;
}

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  OpenDialogResult result;
  if (response == GTK_RESPONSE_ACCEPT) {
    result.outcome = DialogOutcome::Chosen;
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      result.paths.push_back(local_path(G_FILE(item->data)));
    }
    g_slist_free_full(files, g_object_unref);
  }
  g_object_unref(dialog);
  request->answer.set_value(std::move(result));
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveRequest> request(static_cast<SaveRequest*>(data));
  SaveDialogResult result;
  if (response == GTK_RESPONSE_ACCEPT) {
    result.outcome = DialogOutcome::Chosen;
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      result.path = local_path(file);
      g_object_unref(file);
    }
  }
  g_object_unref(dialog);
  if (result.path && !request->options.filters.empty() && !request->options.filters[0].extensions.empty()) {
    const std::string completed = with_default_extension(*result.path, request->options.filters[0].extensions[0]);
    struct stat info {};
    if (completed != *result.path && ::stat(completed.c_str(), &info) == 0) {
      // The completed name exists: ask again with it, so the dialog's own overwrite question is put.
      const auto slash = completed.rfind('/');
      request->folder = completed.substr(0, slash);
      request->options.file_name = completed.substr(slash + 1);
      show_save(std::move(request));
      return;
    }
    result.path = completed;
  }
  if (result.path) {
    const auto slash = result.path->rfind('/');
    if (slash != std::string::npos && slash > 0) last_save_folder() = result.path->substr(0, slash);
  }
  request->answer.set_value(std::move(result));
}

void show_open(std::unique_ptr<OpenRequest> request) {
  GtkFileChooserNative* dialog = new_chooser(request->options.title, GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request->options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, request->options.filters);
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), request.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_save(std::unique_ptr<SaveRequest> request) {
  GtkFileChooserNative* dialog = new_chooser(request->options.title, GTK_FILE_CHOOSER_ACTION_SAVE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, request->options.filters);
  const std::string folder = request->folder.empty() ? save_start_folder() : request->folder;
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, request->options.file_name.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), request.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

#ifdef TAVIK_TEST_HOOKS
// Test builds only: TAVIK_TEST_DIALOG_ANSWER answers dialogs without showing them. Its value holds the answers
// of successive dialogs (counted from the moment the value changed) separated by the record separator (U+001E);
// the last one answers every dialog after it, so a value without a separator answers them all alike. An answer
// is the chosen paths, one per line; empty means cancelled. The shipped build has no such seam.
std::optional<std::vector<std::string>> scripted_answer() {
  static std::mutex lock;
  static std::string value;
  static std::size_t asked = 0;
  const char* text = std::getenv("TAVIK_TEST_DIALOG_ANSWER");
  if (text == nullptr) return std::nullopt;
  const std::scoped_lock hold(lock);
  if (value != text) {
    value = text;
    asked = 0;
  }
  std::vector<std::string_view> answers;
  std::string_view rest(value);
  for (std::size_t end; (end = rest.find('\x1e')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
    answers.push_back(rest.substr(0, end));
  }
  answers.push_back(rest);
  const std::string_view answer = answers[std::min(asked++, answers.size() - 1)];
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= answer.size()) {
    std::size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    if (end > start) paths.emplace_back(answer.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}
#endif

class GtkFileDialogs final : public FileDialogs {
 public:
  explicit GtkFileDialogs(WindowSystem& windows) : windows_(windows) {}

  OpenDialogResult open_files(const OpenDialogOptions& options) override {
#ifdef TAVIK_TEST_HOOKS
    if (auto scripted = scripted_answer()) {
      if (scripted->empty()) return {};
      return {DialogOutcome::Chosen, {scripted->begin(), scripted->end()}};
    }
#endif
    auto request = std::make_unique<OpenRequest>();
    request->options = options;
    return wait_for(std::move(request), [](std::unique_ptr<OpenRequest> r) { show_open(std::move(r)); },
                    OpenDialogResult{DialogOutcome::Failed, {}});
  }

  SaveDialogResult save_file(const SaveDialogOptions& options) override {
#ifdef TAVIK_TEST_HOOKS
    if (auto scripted = scripted_answer()) {
      if (scripted->empty()) return {};
      return {DialogOutcome::Chosen, scripted->front()};
    }
#endif
    auto request = std::make_unique<SaveRequest>();
    request->options = options;
    return wait_for(std::move(request), [](std::unique_ptr<SaveRequest> r) { show_save(std::move(r)); },
                    SaveDialogResult{DialogOutcome::Failed, std::nullopt});
  }

 private:
  // Hands the dialog to the main thread and waits, without a time limit, for the user's answer. A request
  // that the main thread drops unanswered (the event loop ended) breaks its promise: Failed.
  template <class Request, class Show, class Result>
  Result wait_for(std::unique_ptr<Request> request, Show show, Result failed) {
    if (windows_.is_main_thread()) return failed;  // the answer could never arrive while we wait here
    auto answer = request->answer.get_future();
    auto shared = std::make_shared<std::unique_ptr<Request>>(std::move(request));
    if (!windows_.post([shared, show] { show(std::move(*shared)); })) return failed;
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return failed;
    }
  }

  WindowSystem& windows_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_gtk_file_dialogs(WindowSystem& windows) {
  return std::make_unique<GtkFileDialogs>(windows);
}

}  // namespace tavik::platform
