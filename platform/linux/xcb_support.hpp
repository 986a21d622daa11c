#pragma once

// Small pieces shared by the xcb clients of the platform layer.

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavik::platform::xcb {

// A reply and its error, both freed when it goes out of scope.
template <class Reply>
struct Owned {
  Reply* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    std::free(reply);
    std::free(error);
  }
  explicit operator bool() const { return reply != nullptr; }
  Reply* operator->() const { return reply; }
};

// A connection to the default display with its default screen; nothing (and no connection left open) when
// either is missing.
struct Connection {
  xcb_connection_t* connection = nullptr;
  xcb_screen_t* screen = nullptr;
};

inline Connection connect_default_screen() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return {};
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return {};
  }
  return {c, it.data};
}

}  // namespace tavik::platform::xcb
