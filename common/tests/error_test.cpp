/*
 * Builds errors and compares their JSON, reply, display and event forms, using the JSON text as
 * the common reference for the reply and the event payload.
 */
#include <gtest/gtest.h>

#include "tavik/error.hpp"

namespace tavik {
namespace {

TEST(NativeError, SerialisesCodeThenMessageWithUtf8Letters) {
  const NativeError e = make_error(errors::NATIVE_STATE);
  EXPECT_EQ(native_error_json(e),
            "{\"code\":\"NATIVE_STATE\",\"message\":\"Der native Zustand ist gerade nicht verf\xC3\xBCgbar.\"}");
  const auto reply = native_error_reply(e);
  ASSERT_EQ(reply.size(), 2u);
  // Key order is part of the expected text: `code` comes before `message`.
  EXPECT_EQ(reply.begin().key(), "code");
  EXPECT_EQ(reply.dump(), native_error_json(e));
}

TEST(NativeError, TextFormAndEventPayload) {
  const NativeError e = make_error(errors::WINDOW_ACTION);
  EXPECT_EQ(display_native_error(e), "WINDOW_ACTION: Das Fenster konnte nicht geöffnet oder positioniert werden.");
  const auto payload = native_error_event_payload("tavik:native-error", e);
  EXPECT_EQ(payload.event, "tavik:native-error");
  EXPECT_EQ(payload.json, native_error_json(e));
}

TEST(NativeError, NewErrorCopiesTheMessage) {
  std::string message = "Meldung";
  const NativeError e = new_native_error("FILE_IO", message);
  // Changing the source string afterwards shows that the error keeps its own characters and does
  // not refer to the caller's buffer.
  message[0] = 'X';
  EXPECT_EQ(e.message, "Meldung");
  EXPECT_EQ(e.code, "FILE_IO");
}

}  // namespace
}  // namespace tavik
