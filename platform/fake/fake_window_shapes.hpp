#pragma once
// In-memory window shapes and a scripted pointer probe for tests.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tavik/platform/window_shape.hpp"

namespace tavik::platform {

class FakeWindowShapes final : public WindowShapes {
 public:
  struct Shape {
    NativeHandle handle = 1;
    double scale = 1.0;
    FrameGeometry frame;
    std::vector<ShapeRect> input_shape;  // empty: never set
    int sets = 0;                        // how often the shape was set
    std::function<void()> settled;       // waits for the next settled size
  };

  std::map<std::string, Shape, std::less<>> shapes;
  // Names of operations that fail: "handle", "scale", "frame", "set".
  std::set<std::string, std::less<>> failing;

  std::optional<NativeHandle> native_handle(std::string_view label) override {
    auto* s = find(label, "handle");
    return s ? std::optional(s->handle) : std::nullopt;
  }
  std::optional<double> scale_factor(std::string_view label) override {
    auto* s = find(label, "scale");
    return s ? std::optional(s->scale) : std::nullopt;
  }
  std::optional<FrameGeometry> frame_geometry(std::string_view label) override {
    auto* s = find(label, "frame");
    return s ? std::optional(s->frame) : std::nullopt;
  }
  bool set_input_shape(std::string_view label, const std::vector<ShapeRect>& rects) override {
    auto* s = find(label, "set");
    if (!s) return false;
    s->input_shape = rects;
    ++s->sets;
    return true;
  }
  void on_next_settled_size(std::string_view label, std::function<void()> changed) override {
    if (auto it = shapes.find(label); it != shapes.end()) it->second.settled = std::move(changed);
  }
  // The window system reports a settled geometry of the window: its frame becomes `frame`, and a waiting
  // listener runs once.
  void settle(std::string_view label, FrameGeometry frame) {
    auto it = shapes.find(label);
    if (it == shapes.end()) return;
    it->second.frame = frame;
    if (auto listener = std::exchange(it->second.settled, nullptr)) listener();
  }

 private:
  Shape* find(std::string_view label, std::string_view op) {
    if (failing.count(op) != 0) return nullptr;
    auto it = shapes.find(label);
    return it == shapes.end() ? nullptr : &it->second;
  }
};

// Answers from a script, one per test; once the script is used up, the last answer repeats. It counts the tests
// that were prepared for their window by the call just before them.
class ScriptedPointerProbe final : public PointerProbe {
 public:
  explicit ScriptedPointerProbe(std::deque<std::optional<HoverAnswer>> script) : script_(std::move(script)) {}
  std::optional<HoverAnswer> test(NativeHandle handle) override {
    std::lock_guard<std::mutex> l(mutex_);
    handles_.push_back(handle);
    if (prepared_for_ == handle) ++prepared_tests_;
    prepared_for_.reset();
    if (script_.size() > 1) {
      auto answer = script_.front();
      script_.pop_front();
      return answer;
    }
    return script_.empty() ? std::nullopt : script_.front();
  }
  void prepare(NativeHandle handle) override {
    std::lock_guard<std::mutex> l(mutex_);
    prepared_for_ = handle;
  }
  std::size_t tests() const {
    std::lock_guard<std::mutex> l(mutex_);
    return handles_.size();
  }
  std::size_t prepared_tests() const {
    std::lock_guard<std::mutex> l(mutex_);
    return prepared_tests_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<HoverAnswer>> script_;
  std::vector<NativeHandle> handles_;
  std::optional<NativeHandle> prepared_for_;
  std::size_t prepared_tests_ = 0;
};

}  // namespace tavik::platform
