/*
 * Queries look a record up through find(), while operations that alter a frame go through
 * change(), which logs the attempt and then uses find() too. A null record becomes an empty
 * optional or false, so a planted failure and an unknown label look alike to the caller. Tests
 * fill the frames first, since nothing here creates one.
 */
#pragma once
// In-memory window frames for tests: one record per label, with planted failures and a log of changes.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tavik/platform/window_frame.hpp"

namespace tavik::platform {

class FakeWindowFrames final : public WindowFrames {
 public:
  struct Frame {
    FrameState state;
    std::optional<FrameMonitor> monitor;
    FramePoint position;
    FrameSize outer;
    FrameSize inner;
    std::optional<FrameSize> min_inner;
    bool focused = false;
  };

  std::map<std::string, Frame, std::less<>> frames;
  // Names of operations that fail: "state", "position", "outer", "inner", "min", "resize", "move",
  // "unminimize", "focus".
  std::set<std::string, std::less<>> failing;
  std::vector<std::string> log;  // "min label", "resize label", "move label", "unminimize label", "focus label"

  std::optional<FrameState> state(std::string_view label) override {
    auto* f = find(label, "state");
    return f ? std::optional(f->state) : std::nullopt;
  }
  // The name "monitor" in failing works here as well; the answer is then the same as for a frame
  // that has no monitor.
  std::optional<FrameMonitor> monitor(std::string_view label) override {
    auto* f = find(label, "monitor");
    return f ? f->monitor : std::nullopt;
  }
  std::optional<FramePoint> outer_position(std::string_view label) override {
    auto* f = find(label, "position");
    return f ? std::optional(f->position) : std::nullopt;
  }
  std::optional<FrameSize> outer_size(std::string_view label) override {
    auto* f = find(label, "outer");
    return f ? std::optional(f->outer) : std::nullopt;
  }
  std::optional<FrameSize> inner_size(std::string_view label) override {
    auto* f = find(label, "inner");
    return f ? std::optional(f->inner) : std::nullopt;
  }
  bool set_min_inner_size(std::string_view label, FrameSize size) override {
    auto* f = change(label, "min");
    if (f) f->min_inner = size;
    return f != nullptr;
  }
  bool set_inner_size(std::string_view label, FrameSize size) override {
    auto* f = change(label, "resize");
    if (!f) return false;
    // The frame keeps its thickness.
    f->outer = {f->outer.width - f->inner.width + size.width, f->outer.height - f->inner.height + size.height};
    // Must follow the outer size, which is worked out from the old inner size: outer 820x640 with
    // inner 800x600, resized to 1000x700, gives outer 1020x740. Set first, it would leave the
    // outer size at 820x640.
    f->inner = size;
    return true;
  }
  bool set_outer_position(std::string_view label, FramePoint position) override {
    auto* f = change(label, "move");
    if (f) f->position = position;
    return f != nullptr;
  }
  bool unminimize(std::string_view label) override {
    auto* f = change(label, "unminimize");
    if (f) f->state.minimized = false;
    return f != nullptr;
  }
  bool focus(std::string_view label) override {
    auto* f = change(label, "focus");
    // Other frames keep their flag, so several can be focused at once.
    if (f) f->focused = true;
    return f != nullptr;
  }

 private:
  // The pointer leads into the map's own record, so writes through it change the frame; it holds
  // until that entry is erased.
  Frame* find(std::string_view label, std::string_view op) {
    if (failing.count(op) != 0) return nullptr;
    auto it = frames.find(label);
    return it == frames.end() ? nullptr : &it->second;
  }
  Frame* change(std::string_view label, std::string_view op) {
    // Logged before the lookup, so the log also shows attempts that fail or name an unknown label.
    log.push_back(std::string(op) + " " + std::string(label));
    return find(label, op);
  }
};

}  // namespace tavik::platform
