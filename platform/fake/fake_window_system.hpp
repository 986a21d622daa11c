/*
 * Creating a window puts it in a registry and hands it the shared set of visible labels, which the
 * window updates whenever its visibility is set. Work posted from other threads waits in a queue
 * guarded by the mutex, and run_event_loop() runs the setup, drains that queue and returns.
 * Handlers, dialogs and questions are only stored, for the test to inspect or call.
 */
#pragma once
// An in-memory window system for tests: windows are records, the "main thread" is the thread that made
// the fake, posted work is queued until the test runs it, and failures can be planted per label.

#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "tavik/platform/window_registry.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::platform {

class FakeWindow final : public Window {
 public:
  FakeWindow(WindowOptions options, std::shared_ptr<VisibleLabels> visible_labels = nullptr)
      : options_(std::move(options)), visible_labels_(std::move(visible_labels)) {
    // Goes through set_visible() so that a window created visible is in the shared labels from the
    // start; it adds nothing to show_count.
    set_visible(options_.visible);
  }
  const std::string& label() const override { return options_.label; }
  bool show() override {
    if (fail_show) return false;
    // Only a change from hidden to visible makes the window unseen; showing a visible one again
    // leaves that state alone.
    if (shows_unseen && !visible_) unseen_ = true;
    set_visible(true);
    ++show_count;
    return true;
  }
  bool hide() override {
    set_visible(false);
    ++hide_count;
    // Hiding also releases the callbacks waiting in when_seen(), so none stays stuck behind a
    // window that is gone from view. They run with the window already hidden.
    make_seen();
    return true;
  }
  void when_seen(std::function<void()> seen) override {
    if (unseen_) {
      waiting_for_seen_.push_back(std::move(seen));
    } else {
      seen();
    }
  }
  // The window shown unseen is made seen, as its page's report or the time limit does.
  void make_seen() {
    unseen_ = false;
    // The list is taken out before any callback runs, because a callback may show the window again
    // and register another one, which would otherwise grow the vector during the loop.
    auto waiting = std::move(waiting_for_seen_);
    waiting_for_seen_.clear();
    for (auto& seen : waiting) seen();
  }
  bool is_visible() const override { return visible_; }
  const WindowOptions& options() const { return options_; }

  bool fail_show = false;
  // Each showing leaves the window unseen until make_seen(), as a window that waits for its page does.
  bool shows_unseen = false;
  int show_count = 0;
  int hide_count = 0;

 private:
  void set_visible(bool visible) {
    visible_ = visible;
    if (visible_labels_) visible_labels_->set(options_.label, visible);
  }

  WindowOptions options_;
  std::shared_ptr<VisibleLabels> visible_labels_;
  bool visible_ = false;
  bool unseen_ = false;
  std::vector<std::function<void()>> waiting_for_seen_;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  struct Dialog {
    std::string title;
    std::string text;
    std::function<void()> on_closed;
  };

  std::optional<std::string> initialise() override { return init_error; }
  void set_asset_server(AssetServer server) override { asset_server = std::move(server); }
  void set_navigation_rule(NavigationRule rule) override { navigation_rule = std::move(rule); }
  void set_window_event_handler(WindowEventHandler handler) override { event_handler = std::move(handler); }

  CreateResult create_window(const WindowOptions& options) override {
    // A planted failure returns before the registry and the creation order are touched.
    if (fail_create.count(options.label) != 0) return {nullptr, "planted failure for " + options.label};
    auto w = std::make_shared<FakeWindow>(options, visible_labels_);
    // Copied once at creation: later changes to the set do not reach this window, whose own flag
    // has to be changed instead.
    w->fail_show = fail_show.count(options.label) != 0;
    windows_.put(w);
    order.push_back(options.label);
    return {w, {}};
  }
  std::shared_ptr<Window> window(std::string_view label) const override { return fake(label); }
  std::shared_ptr<FakeWindow> fake(std::string_view label) const { return windows_.find(label); }
  std::vector<std::shared_ptr<Window>> windows() const override { return windows_.all(); }
  bool window_visible(std::string_view label) const override { return visible_labels_->contains(label); }

  void show_error_dialog(const std::string& title, const std::string& text, std::function<void()> on_closed) override {
    dialogs.push_back({title, text, std::move(on_closed)});
  }
  void show_question_dialog(const std::string& title, const std::string& text, const std::vector<std::string>& answers,
                            std::function<void(int)> on_answer) override {
    questions.push_back({title, text, answers, std::move(on_answer)});
  }

  // Does not wait for further work: it returns once the queue is empty, with 0 if no exit code was
  // set. Calling exit() does not stop the drain, so work still queued runs.
  int run_event_loop(std::function<void()> setup) override {
    setup();
    run_posted();
    return exit_code.value_or(0);
  }
  void exit(int code) override {
    std::lock_guard<std::mutex> l(mutex_);
    exit_code = code;
  }

  bool post(std::function<void()> work) override {
    // On the main thread the work runs before post() returns, ahead of anything queued and even
    // when refuse_posts is set. If a worker queued A and the main thread then posts B, B runs
    // first.
    if (is_main_thread()) {
      work();
      return true;
    }
    std::lock_guard<std::mutex> l(mutex_);
    if (refuse_posts) return false;
    posted_.push_back(std::move(work));
    return true;
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }

  // Runs queued work on the calling thread (the test's main thread).
  void run_posted() {
    for (;;) {
      std::function<void()> work;
      {
        // The lock covers only the removal. Work that calls exit() takes the same non-recursive
        // mutex and would deadlock if it ran under it.
        std::lock_guard<std::mutex> l(mutex_);
        if (posted_.empty()) return;
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      work();
    }
  }

  std::optional<std::string> init_error;
  std::set<std::string> fail_create;
  std::set<std::string> fail_show;
  bool refuse_posts = false;
  AssetServer asset_server;
  NavigationRule navigation_rule;
  WindowEventHandler event_handler;
  std::vector<std::string> order;
  std::vector<Dialog> dialogs;
  struct Question {
    std::string title;
    std::string text;
    std::vector<std::string> answers;
    std::function<void(int)> on_answer;
  };
  std::vector<Question> questions;
  std::optional<int> exit_code;

 private:
  // Initialised during construction, which is what makes the constructing thread the main one.
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  WindowRegistry<FakeWindow> windows_;
  // Shared ownership lets a window that outlives this object still update its visibility.
  std::shared_ptr<VisibleLabels> visible_labels_ = std::make_shared<VisibleLabels>();
};

}  // namespace tavik::platform
