/*
 * Asks the X server, over a short-lived connection of its own, whether the Composite extension is
 * present; no usable display means false.
 */
#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <cstdlib>

#include "tavik/platform/capture_support.hpp"

namespace tavik::platform {

bool window_capture_supported() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (connection == nullptr) return false;
  bool supported = false;
  // A failed connect yields an object carrying an error, which xcb_disconnect below must still
  // free.
  if (xcb_connection_has_error(connection) == 0) {
    static constexpr char kComposite[] = "Composite";
    const auto cookie = xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(kComposite)), kComposite);
    if (xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
      supported = reply->present != 0;
      std::free(reply);
    }
  }
  xcb_disconnect(connection);
  return supported;
}

}  // namespace tavik::platform
