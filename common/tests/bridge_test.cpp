/*
 * Checks the bridge's protocol from the outside in: the length header and sealed body of a frame,
 * the key in its Base64 form, the JSON records, and the content rules for a captured page. Reading
 * and judging are separate steps. The read functions settle shape and types and return an empty
 * optional on refusal, while check_browser_capture takes a finished capture and reports
 * BROWSER_CAPTURE_INVALID. Tables of rows drive much of this, pairing an input with the expected
 * answer and often placing one row on a limit and the next just past it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tavik/bridge.hpp"
#include "tavik/random.hpp"

namespace tavik::bridge {
namespace {

// The count is in pieces, not bytes: 240 pieces of a four-byte character make 960 bytes.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The starting point for the capture checks. It has to pass them unchanged, so that a refusal can
// be put down to the one field a row alters.
BrowserCapture valid_capture() {
  return {1, "Seite", "https://example.org/a?b#c", "Ausgewählter Text", "2024-05-01T10:00:00Z", "selection"};
}

TEST(BridgeFrame, LengthIsLittleEndianAndBoundedForEachReader) {
  // Four different bytes make the order visible: the lowest, 4, goes first. A value such as
  // 0x01010101 would read the same either way round.
  const auto header = BridgeFrame::header(0x01020304);
  EXPECT_EQ(header, (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(BridgeFrame::body_length(header), 0x01020304u);

  struct Row {
    std::uint32_t length;
    // The bound differs by reader, so the same length can pass for one and fail for the other:
    // 2049 is too long for an acknowledgement but fine under kMaxFrame.
    std::size_t max;
    bool allowed;
  };
  // Both bounds are inclusive: lengths from 1 up to max are allowed and 0 is refused. The largest
  // 32-bit value is there to catch a comparison that goes wrong through sign or overflow.
  for (const Row& row : {Row{0, kMaxFrame, false}, Row{1, kMaxFrame, true}, Row{33, kMaxFrame, true},
                         Row{1'048'576, kMaxFrame, true}, Row{1'048'577, kMaxFrame, false},
                         Row{2048, kHostMaxAckFrame, true}, Row{2049, kHostMaxAckFrame, false},
                         Row{0xFFFFFFFF, kMaxFrame, false}}) {
    EXPECT_EQ(BridgeFrame::length_allowed(row.length, row.max), row.allowed) << row.length << " / " << row.max;
  }
}

TEST(BridgeFrame, BodiesOpenOnlyWithTheSameKeyAndLabel) {
  // Two independent random keys, so the wrong-key check below does not hang on a special value
  // such as all zeros.
  SecretBytes key(kKeySize), other(kKeySize);
  ASSERT_TRUE(fill_random(key));
  ASSERT_TRUE(fill_random(other));
  const auto sealed = seal_frame_body(R"({"request_id":"x","ok":true})", key);
  ASSERT_TRUE(sealed.ok());
  const auto opened = open_frame_body(*sealed, key);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(std::string(opened->begin(), opened->end()), R"({"request_id":"x","ok":true})");

  EXPECT_FALSE(open_frame_body(*sealed, other).ok()) << "key of an earlier start";
  // The key is right here and the label is not, so the label has to be part of what opening
  // verifies. This keeps data sealed for one use from being accepted in another.
  EXPECT_FALSE(open_envelope(*sealed, key, as_bytes("tavik-workspace-store!!")).ok()) << "another use's label";
  // A body of 33 bytes passes the length test and fails at opening.
  const ByteBuffer short_body(sealed->begin(), sealed->begin() + 33);
  EXPECT_FALSE(open_frame_body(short_body, key).ok());
  // Two seals of one plaintext differ (fresh nonce each).
  EXPECT_NE(*seal_frame_body("same", key), *seal_frame_body("same", key));
}

TEST(BridgeKey, OnlyCanonicalBase64OfThirtyTwoBytes) {
  SecretBytes bytes(kKeySize);
  ASSERT_TRUE(fill_random(bytes));
  const BridgeKey key{bytes};
  const std::string text = key.to_base64();
  // 32 bytes are ten groups of three and two bytes over: eleven groups of four characters, the
  // last one ending in a single "=".
  ASSERT_EQ(text.size(), 44u);
  const auto back = BridgeKey::from_base64(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->bytes, bytes);

  // 31 and 33 bytes also encode to 44 characters, with two "=" and with none. The length of the
  // text cannot tell them from a real key, so the decoded size has to be checked.
  const std::string thirty_one = BridgeKey{SecretBytes(31, 7)}.to_base64();
  const std::string thirty_three = BridgeKey{SecretBytes(33, 7)}.to_base64();
  // The last row has the right length but not the canonical form. The final two bytes fill 16 of
  // the 18 bits in three characters, so the third must end in two zero bits, and B (value 1) does
  // not.
  for (const std::string& bad : {thirty_one, thirty_three, text.substr(0, 43), text + "=", std::string(""),
                                 text.substr(0, 42) + "B="}) {
    EXPECT_FALSE(BridgeKey::from_base64(bad).has_value()) << bad;
  }
}

TEST(BridgeRecords, ReadersTakeObjectsOrArraysWithEveryKeyOnce) {
  // Object and array carry the same values, the array in the order of the declared fields, so the
  // two readings can be compared as equal further down.
  const std::string capture_object =
      R"({"version":1,"title":"T","url":"https://a.example/","text":"x","capturedAt":"2024-05-01T10:00:00Z","scope":"selection"})";
  const std::string capture_array = R"([1,"T","https://a.example/","x","2024-05-01T10:00:00Z","selection"])";
  struct Row {
    std::string text;
    bool accepted;
  };
  // The reader judges form, not meaning: "u" passes as a url and "c" as a time, which
  // check_browser_capture would refuse. Numbers have to be written as plain integers, so 1.0 and
  // 1e0 are refused although their value is 1, and 256 is refused instead of being cut down to a
  // smaller number. A repeated key is refused even when both values agree.
  const Row captures[] = {
      {capture_object, true},
      {capture_array, true},
      {" \t\r\n" + capture_object + " \n", true},
      // Keys in another order.
      {R"({"scope":"selection","capturedAt":"c","text":"x","url":"u","title":"T","version":1})", true},
      {capture_object.substr(0, capture_object.size() - 1) + R"(,"lang":"de"})", false},  // extra key
      {R"({"version":1,"title":"T","url":"u","text":"x","capturedAt":"c"})", false},          // missing key
      {R"({"version":1,"version":1,"title":"T","url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {capture_object + " {}", false},       // a second value
      {capture_object + " x", false},
      {R"([1,"T","u","x","c"])", false},     // five values
      {R"([1,"T","u","x","c","s",7])", false},
      {R"({"version":256,"title":"T","url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {R"({"version":1.0,"title":"T","url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {R"({"version":1e0,"title":"T","url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {R"({"version":-1,"title":"T","url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {R"({"version":"1","title":"T","url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {R"({"version":1,"title":["T"],"url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {R"({"version":1,"title":null,"url":"u","text":"x","capturedAt":"c","scope":"s"})", false},
      {R"("just text")", false},
      {"", false},
  };
  for (const Row& row : captures) {
    EXPECT_EQ(read_browser_capture(row.text).has_value(), row.accepted) << row.text;
  }
  const auto from_array = read_browser_capture(capture_array);
  ASSERT_TRUE(from_array.has_value());
  EXPECT_EQ(*from_array, *read_browser_capture(capture_object));
  // Escapes are decoded before any check.
  const auto escaped = read_browser_capture(R"([1,"T\u00fc","u","a\u0000b","c","s"])");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_EQ(escaped->title, "T\xc3\xbc");
  // The length is passed because a plain literal would end at the NUL. The reader keeps U+0000 in
  // the string; refusing it in the text is left to check_browser_capture.
  EXPECT_EQ(escaped->text, std::string("a\0b", 3));

  // sent_at takes the full unsigned 64-bit range: 18446744073709551615 is 2^64 - 1, and one more
  // is refused instead of wrapping round to 0. The nested capture may be an object or an array,
  // whatever the form of the record around it.
  const Row requests[] = {
      {R"({"request_id":"r","sent_at":18446744073709551615,"origin":"o","capture":)" + capture_object + "}", true},
      {R"(["r",0,"o",)" + capture_array + "]", true},
      {R"({"request_id":"r","sent_at":18446744073709551616,"origin":"o","capture":)" + capture_object + "}", false},
      {R"({"request_id":"r","sent_at":-5,"origin":"o","capture":)" + capture_object + "}", false},
      {R"({"request_id":"r","sent_at":1.5,"origin":"o","capture":)" + capture_object + "}", false},
      {R"({"request_id":"r","sent_at":1,"origin":"o","capture":"c"})", false},
      {R"({"request_id":"r","sent_at":1,"origin":"o","capture":[[1]]})", false},
      {R"({"request_id":"r","sent_at":1,"origin":"o"})", false},
  };
  for (const Row& row : requests) {
    EXPECT_EQ(read_bridge_request(row.text).has_value(), row.accepted) << row.text;
  }

  // ok has to be a JSON boolean; the number 1 and the string "true" are not converted.
  for (const Row& row : {Row{R"({"request_id":"r","ok":true})", true}, Row{R"(["r",false])", true},
                         Row{R"({"ok":true,"request_id":"r"})", true}, Row{R"({"request_id":"r","ok":"true"})", false},
                         Row{R"({"request_id":"r","ok":1})", false}, Row{R"({"request_id":"r"})", false},
                         Row{R"({"request_id":"r","ok":true,"ok":true})", false}}) {
    EXPECT_EQ(read_ack(row.text).has_value(), row.accepted) << row.text;
  }
  const auto ack = read_ack(R"(["{abc}",false])");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->request_id, "{abc}");
  EXPECT_FALSE(ack->ok);

  // Without a closed code the port has to lie between 1 and 65535. Version 2 is refused by the
  // reader itself, with no separate check to follow.
  for (const Row& row : {Row{R"({"version":1,"port":65535})", true}, Row{"[1,8080]", true},
                         Row{R"({"version":1,"port":0})", false}, Row{R"({"version":2,"port":80})", false},
                         Row{R"({"version":1,"port":65536})", false}, Row{R"({"version":1,"port":80,"pid":1})", false},
                         Row{R"({"port":80})", false}, Row{R"({"version":1,"port":"80"})", false}}) {
    EXPECT_EQ(read_descriptor(row.text).has_value(), row.accepted) << row.text;
  }

  // A start whose bridge did not open: port 0 and the failure's code, and nothing else.
  struct Closed {
    std::string text;
    // Empty where the text has to be refused; otherwise the code the reader has to return.
    std::optional<std::string> code;
  };
  // The accepted codes have up to 64 characters and start with a capital letter. Lower case, a
  // leading digit, a blank and an empty code are refused. Port 0 and the code belong together:
  // [1,0] lacks the code, and port 80 with a code contradicts itself.
  const Closed closed[] = {
      {R"({"version":1,"port":0,"closed":"BRIDGE_PEER_CHECK"})", "BRIDGE_PEER_CHECK"},
      {R"({"closed":"KEYCHAIN_UNAVAILABLE","port":0,"version":1})", "KEYCHAIN_UNAVAILABLE"},
      {R"([1,0,"BRIDGE_BIND"])", "BRIDGE_BIND"},
      {R"({"version":1,"port":0,"closed":"BRIDGE_BIND"})", "BRIDGE_BIND"},
      {R"({"version":1,"port":0,"closed":")" + std::string(64, 'A') + R"("})", std::string(64, 'A')},
      {R"({"version":1,"port":0,"closed":")" + std::string(65, 'A') + R"("})", std::nullopt},
      {R"({"version":1,"port":80,"closed":"BRIDGE_BIND"})", std::nullopt},  // closed names no port
      {R"({"version":2,"port":0,"closed":"BRIDGE_BIND"})", std::nullopt},
      {R"({"version":1,"port":0,"closed":""})", std::nullopt},
      {R"({"version":1,"port":0,"closed":"bridge_bind"})", std::nullopt},
      {R"({"version":1,"port":0,"closed":"1BIND"})", std::nullopt},
      {R"({"version":1,"port":0,"closed":"BRIDGE BIND"})", std::nullopt},
      {R"({"version":1,"port":0,"closed":7})", std::nullopt},
      {R"({"version":1,"port":0,"closed":"BRIDGE_BIND","closed":"BRIDGE_BIND"})", std::nullopt},
      {R"({"version":1,"closed":"BRIDGE_BIND"})", std::nullopt},
      {R"({"version":1,"port":0,"closed":"BRIDGE_BIND","pid":1})", std::nullopt},
      {R"([1,0])", std::nullopt},
      {R"([1,0,"BRIDGE_BIND",1])", std::nullopt},
  };
  for (const Closed& row : closed) {
    const auto descriptor = read_descriptor(row.text);
    ASSERT_EQ(descriptor.has_value(), row.code.has_value()) << row.text;
    if (!descriptor) continue;
    EXPECT_EQ(descriptor->port, 0) << row.text;
    EXPECT_EQ(descriptor->closed, *row.code) << row.text;
    // Writing and reading back has to give an equal descriptor, so array rows and rows with
    // another key order also show that the written form loses nothing.
    EXPECT_EQ(read_descriptor(write_descriptor_json(*descriptor)), descriptor) << row.text;
  }
  // An open bridge leaves closed empty, which tells the two kinds of descriptor apart.
  EXPECT_EQ(read_descriptor(R"({"version":1,"port":80})")->closed, "");
}

// The records' own reader keeps to JSON's rules for what it takes: strings as UTF-8 with JSON's escapes,
// integers without sign, leading zero, fraction or exponent, white space only between tokens.
TEST(BridgeRecords, StringsAndIntegersFollowJsonRules) {
  struct Row {
    std::string id_json;  // the request_id value as written
    std::optional<std::string> id;
  };
  const Row ids[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00FC\u00fc")", "\xc3\xbc\xc3\xbc"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"\"\xf0\x9f\x98\x80 \xc3\xbc\"", "\xf0\x9f\x98\x80 \xc3\xbc"},
      {R"("\ud83d")", std::nullopt},         // a high surrogate alone
      {R"("\ud83dx")", std::nullopt},
      {R"("\ud83d\u0041")", std::nullopt},   // not followed by a low one
      {R"("\ude00")", std::nullopt},         // a low surrogate alone
      {R"("\u12g4")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("\x41")", std::nullopt},
      {R"("\)", std::nullopt},
      {"\"a\tb\"", std::nullopt},            // a raw control character
      {std::string("\"a\0b\"", 5), std::nullopt},
      {"\"\xc3\"", std::nullopt},            // cut sequence
      {"\"\xc0\xaf\"", std::nullopt},        // overlong
      {"\"\xed\xa0\x80\"", std::nullopt},    // a surrogate in UTF-8
      {"\"\xf4\x90\x80\x80\"", std::nullopt},  // beyond U+10FFFF
      {"\"\x80\"", std::nullopt},
      {R"("open)", std::nullopt},
      {"'single'", std::nullopt},
  };
  for (const Row& row : ids) {
    // The value is spliced in unescaped, so the reader sees the row's bytes as they stand. An
    // unclosed string then runs on to the next quote: "open takes in the comma, and the record
    // breaks at the ok that follows.
    const auto ack = read_ack(R"({"request_id":)" + row.id_json + R"(,"ok":true})");
    ASSERT_EQ(ack.has_value(), row.id.has_value()) << row.id_json;
    if (ack) {
      EXPECT_EQ(ack->request_id, *row.id) << row.id_json;
    }
  }

  // A byte order mark is skipped at the start of the text but refused after the value. A vertical
  // tab is refused as well, since JSON's white space is space, tab, line feed and carriage return.
  const std::pair<std::string, bool> descriptors[] = {
      {" [ 1 , 80 ] ", true},
      {"\xEF\xBB\xBF{\"version\":1,\"port\":80}", true},
      {"{ \"version\" : 1 ,\n\"port\"\t:\r80 }", true},
      {R"({"ver\u0073ion":1,"port":80})", true},  // keys compared after their escapes
      {"[01,80]", false},
      {"[1,080]", false},
      {"[-0,80]", false},
      {"[+1,80]", false},
      {"[1,8e1]", false},
      {"[1,80.0]", false},
      {"[1,80", false},
      {"[1 80]", false},
      {"[1,80,]", false},
      {"[1,,80]", false},
      {"{\"version\":1,\"port\":80,}", false},
      {"{\"version\":1 \"port\":80}", false},
      {"{\"version\" 1,\"port\":80}", false},
      {"{}", false},
      {"[]", false},
      {"[1,80]\v", false},
      {"[1,80]\xEF\xBB\xBF", false},
  };
  for (const auto& [text, accepted] : descriptors) {
    EXPECT_EQ(read_descriptor(text).has_value(), accepted) << text;
  }
  // A literal has to match to its last letter and in lower case: tru is cut short, True has a
  // capital, and truee has a letter too many.
  for (const std::string ok : {"tru", "True", "truee", "null", "0"}) {
    EXPECT_FALSE(read_ack(R"({"request_id":"r","ok":)" + ok + "}").has_value()) << ok;
  }
}

TEST(BridgeRecords, WritersAreCompactInDeclaredOrderAndReadBack) {
  // Quotes and the line break have to be escaped on output, while the ü stays as its two UTF-8
  // bytes.
  const BrowserCapture capture{1, "Zitat \"ü\"", "https://a.example/", "Zeile\nzwei", "2024-05-01T10:00:00Z",
                               "accessible-page"};
  EXPECT_EQ(browser_context_payload(capture),
            "{\"version\":1,\"title\":\"Zitat \\\"\xc3\xbc\\\"\",\"url\":\"https://a.example/\",\"text\":\"Zeile\\nzwei\","
            "\"capturedAt\":\"2024-05-01T10:00:00Z\",\"scope\":\"accessible-page\"}");
  const BridgeRequest request{"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", 1'714'557'600, std::string(kAllowedExtensionOrigin),
                              capture};
  const std::string request_json = write_bridge_request_json(request);
  // The comparison stops after the scheme of the origin; the remaining fields are compared after
  // reading back.
  EXPECT_TRUE(request_json.starts_with(R"({"request_id":"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}","sent_at":1714557600,)"
                                       R"("origin":"chrome-extension://)"))
      << request_json;
  const auto back = read_bridge_request(request_json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->request_id, request.request_id);
  EXPECT_EQ(back->sent_at, request.sent_at);
  EXPECT_EQ(back->origin, request.origin);
  EXPECT_EQ(back->capture, capture);

  EXPECT_EQ(write_ack_json({"abc", true}), R"({"request_id":"abc","ok":true})");
  // The closed key is left out when there is no code. Written with a port, it would make a record
  // that read_descriptor refuses.
  EXPECT_EQ(write_descriptor_json({1, 40123}), R"({"version":1,"port":40123})");
  EXPECT_EQ(write_descriptor_json({1, 0, "BRIDGE_PEER_CHECK"}), R"({"version":1,"port":0,"closed":"BRIDGE_PEER_CHECK"})");
}

// Title and text are limited in characters, not bytes: 240 four-byte characters pass with 960
// bytes, while 241 ASCII letters fail with far fewer.
TEST(BrowserCaptureCheck, AcceptsAndRefusesAtTheLimits) {
  struct Row {
    std::string name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*change)(BrowserCapture&);
    bool accepted;
  };
  const Row rows[] = {
      {"valid", [](BrowserCapture&) {}, true},
      {"version 2", [](BrowserCapture& c) { c.version = 2; }, false},
      {"version 0", [](BrowserCapture& c) { c.version = 0; }, false},
      {"empty title", [](BrowserCapture& c) { c.title.clear(); }, false},
      {"240 four-byte characters", [](BrowserCapture& c) { c.title = repeat("\xf0\x9f\x98\x80", 240); }, true},
      {"241 four-byte characters", [](BrowserCapture& c) { c.title = repeat("\xf0\x9f\x98\x80", 241); }, false},
      {"241 ASCII characters", [](BrowserCapture& c) { c.title = std::string(241, 'a'); }, false},
      {"HTTPS in capitals", [](BrowserCapture& c) { c.url = "HTTPS://Example.org/"; }, true},
      {"http", [](BrowserCapture& c) { c.url = "http://example.org/"; }, true},
      {"ftp", [](BrowserCapture& c) { c.url = "ftp://example.org/"; }, false},
      {"relative", [](BrowserCapture& c) { c.url = "/page"; }, false},
      {"not parsable", [](BrowserCapture& c) { c.url = "https://exa mple.org/"; }, false},
      {"user name", [](BrowserCapture& c) { c.url = "https://user@example.org/"; }, false},
      {"password alone", [](BrowserCapture& c) { c.url = "https://:secret@example.org/"; }, false},
      {"empty user information", [](BrowserCapture& c) { c.url = "https://:@example.org/"; }, true},
      {"2048-byte url", [](BrowserCapture& c) { c.url = "https://e.org/" + std::string(2048 - 14, 'a'); }, true},
      // The parsed form drops the tab and newlines and is shorter; the text as received counts.
      {"2049-byte url", [](BrowserCapture& c) { c.url = "https://e.org/" + std::string(2049 - 14, '\n'); }, false},
      // Serialised, every two-byte "é" becomes six characters ("%C3%A9"): the pages see that form.
      {"2048 bytes of é", [](BrowserCapture& c) { c.url = "https://e.org/" + repeat("\xc3\xa9", 1017); }, false},
      {"2048 characters once serialised",
       [](BrowserCapture& c) { c.url = "https://e.org/" + repeat("\xc3\xa9", 100) + "?" + std::string(1433, 'a'); },
       true},
      {"2049 characters once serialised",
       [](BrowserCapture& c) { c.url = "https://e.org/" + repeat("\xc3\xa9", 100) + "?" + std::string(1434, 'a'); },
       false},
      {"empty text", [](BrowserCapture& c) { c.text.clear(); }, false},
      {"100,000 four-byte characters", [](BrowserCapture& c) { c.text = repeat("\xf0\x9f\x98\x80", 100'000); }, true},
      {"100,001 characters", [](BrowserCapture& c) { c.text = std::string(100'001, 'a'); }, false},
      {"U+0000 in text", [](BrowserCapture& c) { c.text = std::string("a\0b", 3); }, false},
      {"scope accessible-page", [](BrowserCapture& c) { c.scope = "accessible-page"; }, true},
      {"scope Selection", [](BrowserCapture& c) { c.scope = "Selection"; }, false},
      {"scope empty", [](BrowserCapture& c) { c.scope.clear(); }, false},
      {"capturedAt unreadable", [](BrowserCapture& c) { c.captured_at = "2024-05-01T10:00Z"; }, false},
      {"capturedAt 40 bytes",
       [](BrowserCapture& c) { c.captured_at = "2024-05-01T10:00:00." + std::string(19, '5') + "Z"; }, true},
      {"capturedAt 41 bytes",
       [](BrowserCapture& c) { c.captured_at = "2024-05-01T10:00:00." + std::string(20, '5') + "Z"; }, false},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that changes do not add up from one row to the next.
    BrowserCapture capture = valid_capture();
    row.change(capture);
    const auto checked = check_browser_capture(capture);
    EXPECT_EQ(checked.ok(), row.accepted) << row.name;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().code, "BROWSER_CAPTURE_INVALID") << row.name;
    }
  }
}

TEST(BrowserCaptureCheck, CapturedAtRowsFollowTheDateTimeRules) {
  struct Row {
    std::string_view text;
    bool accepted;
  };
  // The separator between date and time may be a T, a space or even an x, but an offset or Z is
  // required. Second 60 is judged after conversion to UTC: 00:59:60+01:00 on 1 January is 23:59:60
  // on 31 December and passes, while 23:59:60-01:00 on 31 December is already 00:59:60 the next
  // day and fails. 30 June passes and 29 June does not, so the day counts too.
  for (const Row& row : {Row{"2024-05-01T10:00:00Z", true}, Row{"2024-05-01 10:00:00.5+02:00", true},
                         Row{"2024-05-01x10:00:00z", true}, Row{"2024-05-01T10:00Z", false},
                         Row{"2024-02-30T10:00:00Z", false}, Row{"2024-05-01T24:00:00Z", false},
                         Row{"2016-12-31T23:59:60Z", true}, Row{"2016-12-31T22:59:60Z", false},
                         Row{"2016-12-31T23:59:60-01:00", false}, Row{"2017-01-01T00:59:60+01:00", true},
                         Row{"2016-06-30T23:59:60Z", true}, Row{"2016-06-29T23:59:60Z", false},
                         Row{"2024-05-01T10:00:00+24:00", false}, Row{"2024-05-01T10:00:00", false}}) {
    BrowserCapture capture = valid_capture();
    capture.captured_at = row.text;
    EXPECT_EQ(check_browser_capture(capture).ok(), row.accepted) << row.text;
  }
}

TEST(BridgeIdentity, RequestIdFormsAndTheAllowedOrigin) {
  struct Row {
    std::string_view text;
    bool accepted;
  };
  // Upper and lower case are both accepted. The hyphens may be missing from the bare form alone:
  // inside braces or after urn:uuid: they are required.
  for (const Row& row : {Row{"6ba7b8109dad11d180b400c04fd430c8", true},
                         Row{"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
                         Row{"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
                         Row{"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", true},
                         Row{"urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
                         Row{"URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
                         Row{"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},
                         Row{"{6ba7b8109dad11d180b400c04fd430c8}", false},
                         Row{"urn:uuid:6ba7b8109dad11d180b400c04fd430c8", false},
                         Row{"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false}, Row{"", false}}) {
    EXPECT_EQ(is_uuid_text(row.text), row.accepted) << row.text;
  }
  EXPECT_TRUE(kAllowedExtensionOrigin.starts_with("chrome-extension://"));
  EXPECT_TRUE(kAllowedExtensionOrigin.ends_with("/"));
  EXPECT_EQ(kAllowedExtensionOrigin.substr(19, 32), kAllowedExtensionId);
  // Chrome writes extension ids with the letters a to p, one for each of the sixteen hex digits.
  for (const char c : kAllowedExtensionId) EXPECT_TRUE(c >= 'a' && c <= 'p') << c;
}

}  // namespace
}  // namespace tavik::bridge
