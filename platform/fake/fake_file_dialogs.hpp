#pragma once
// Scripted file dialogs for tests: each call takes the next prepared answer (cancelled when none is left) and
// records the options it was shown with.

#include <deque>
#include <mutex>
#include <vector>

#include "tavik/platform/file_dialogs.hpp"

namespace tavik::platform {

class FakeFileDialogs final : public FileDialogs {
 public:
  void answer_open(OpenDialogResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_answers_.push_back(std::move(result));
  }
  void answer_open_paths(std::vector<std::optional<std::string>> paths) {
    answer_open({DialogOutcome::Chosen, std::move(paths)});
  }
  void answer_save(SaveDialogResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    save_answers_.push_back(std::move(result));
  }
  void answer_save_path(std::string path) { answer_save({DialogOutcome::Chosen, std::move(path)}); }

  OpenDialogResult open_files(const OpenDialogOptions& options) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened.push_back(options);
    if (open_answers_.empty()) return {};
    OpenDialogResult result = std::move(open_answers_.front());
    open_answers_.pop_front();
    return result;
  }

  SaveDialogResult save_file(const SaveDialogOptions& options) override {
    std::lock_guard<std::mutex> lock(mutex_);
    saved.push_back(options);
    if (save_answers_.empty()) return {};
    SaveDialogResult result = std::move(save_answers_.front());
    save_answers_.pop_front();
    return result;
  }

  // The options of every dialog shown so far.
  std::vector<OpenDialogOptions> opened;
  std::vector<SaveDialogOptions> saved;

 private:
  std::mutex mutex_;
  std::deque<OpenDialogResult> open_answers_;
  std::deque<SaveDialogResult> save_answers_;
};

}  // namespace tavik::platform
