/*
 * Each call that changes something checks its failure switch before it records anything, so a
 * failed call returns false and leaves the recorded state as it was. Tests set the switches and
 * read the results through public fields. Nothing here takes a lock, so a test that uses several
 * threads has to order the calls itself.
 */
#pragma once
// Fakes of the desktop opener, the autostart entry and the window attributes: they record what would have
// been done, and each can be told to fail.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tavik/platform/autostart.hpp"
#include "tavik/platform/desktop_opener.hpp"
#include "tavik/platform/window_attributes.hpp"

namespace tavik::platform {

class FakeDesktopOpener final : public DesktopOpener {
 public:
  bool open_uri(const std::string& uri) override {
    if (fail) return false;
    uris.push_back(uri);
    return true;
  }
  bool open_folder(const std::string& path) override {
    if (fail) return false;
    folders.push_back(path);
    return true;
  }
  bool fail = false;
  std::vector<std::string> uris;
  std::vector<std::string> folders;
};

class FakeAutostart final : public Autostart {
 public:
  bool enable() override {
    // Counted before the failure check, so calls also includes failed attempts; is_enabled() does
    // not count.
    ++calls;
    if (fail) return false;
    enabled = true;
    return true;
  }
  bool disable() override {
    ++calls;
    if (fail) return false;
    enabled = false;
    return true;
  }
  std::optional<bool> is_enabled() override {
    // This has its own switch: with fail set and unreadable clear, the entry still reads as it
    // last stood.
    if (unreadable) return std::nullopt;
    return enabled;
  }
  bool enabled = false;
  bool fail = false;
  bool unreadable = false;
  int calls = 0;
};

class FakeWindowAttributes final : public WindowAttributes {
 public:
  bool set_title(std::string_view label, const std::string& title) override {
    if (fail) return false;
    // Keeps only the latest title per label, and accepts labels that no window has.
    titles[std::string(label)] = title;
    return true;
  }
  bool set_always_on_top(std::string_view label, bool on_top) override {
    if (fail) return false;
    always_on_top[std::string(label)] = on_top;
    return true;
  }
  bool fail = false;
  std::map<std::string, std::string> titles;
  std::map<std::string, bool> always_on_top;
};

}  // namespace tavik::platform
