#pragma once
// The browser bridge between tavik_native_host and the running tavik: the records both programs exchange over
// the loopback connection, their strict readers and compact writers, the capture checks both apply, the frame
// layout, and the fixed values both programs are built with.
//
// Record readers take a JSON object holding each key exactly once (any order; an unknown, repeated or missing
// key refuses it) or a JSON array of exactly the values in key order, with nothing but white space around it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavik/envelope.hpp"
#include "tavik/error.hpp"
#include "tavik/json.hpp"
#include "tavik/secret.hpp"

namespace tavik::bridge {

// Associated data of every bridge seal and open, in both directions; never sent.
inline constexpr std::string_view kProtocolLabel = "tavik-browser-bridge/1";
static_assert(kProtocolLabel.size() == 22);

// The one browser extension that may hand the host a capture, and its origin as the browser names it.
inline constexpr std::string_view kAllowedExtensionId = "fkbmjgoahpidnlcefkbmjgoahpidnlce";
inline constexpr std::string_view kAllowedExtensionOrigin = "chrome-extension://fkbmjgoahpidnlcefkbmjgoahpidnlce/";
static_assert(kAllowedExtensionId.size() == 32);
static_assert(kAllowedExtensionOrigin.size() == 19 + 32 + 1);

// Where the host finds the running program: the key's credential account and the descriptor's file name in
// the application data folder.
inline constexpr std::string_view kKeyAccount = "native-bridge-key";
inline constexpr std::string_view kDescriptorFileName = "native-bridge.json";

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kMaxFrame = 1'048'576;          // largest frame body either side sends or reads
inline constexpr std::size_t kHostMaxAckFrame = 2048;         // largest reply body the host reads
inline constexpr std::size_t kHostMaxDescriptorBytes = 1024;  // largest descriptor file the host reads
inline constexpr int kIoTimeoutMs = 3000;

inline constexpr std::size_t kMaxTitleChars = 240;
inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr std::size_t kMaxTextChars = 100'000;
inline constexpr std::size_t kMaxCapturedAtBytes = 40;

// A page piece the browser extension took: keys in this order on the wire.
struct BrowserCapture {
  std::uint8_t version = 0;
  std::string title;
  std::string url;
  std::string text;
  std::string captured_at;  // `capturedAt`
  std::string scope;        // "selection" or "accessible-page"
  bool operator==(const BrowserCapture&) const = default;
};

// Plaintext of the host's request frame.
struct BridgeRequest {
  std::string request_id;
  std::uint64_t sent_at = 0;
  std::string origin;
  BrowserCapture capture;
};

// Plaintext of the program's reply frame.
struct Ack {
  std::string request_id;
  bool ok = false;
};

// The file native-bridge.json: the port of the running program's bridge, or, after a start whose bridge did not
// open, port 0 and the code of the failure that kept it closed. The open form has only the two keys, as every host
// reads it; a host that knows no `closed` key refuses the closed form and so connects nowhere.
struct Descriptor {
  std::uint8_t version = 0;
  std::uint16_t port = 0;
  std::string closed{};  // empty: open
  bool operator==(const Descriptor&) const = default;
};
// The longest failure code a closed descriptor carries.
inline constexpr std::size_t kMaxClosedCodeBytes = 64;
// A failure code as the program's error codes are written: an upper-case letter, then upper-case letters, digits
// and "_", at most kMaxClosedCodeBytes.
bool is_error_code_text(std::string_view text);

// The frame on the connection: a 4-byte little-endian body length, then the body (one sealed envelope).
struct BridgeFrame {
  static constexpr std::size_t kHeaderSize = 4;
  static std::array<std::uint8_t, kHeaderSize> header(std::uint32_t body_length);
  static std::uint32_t body_length(std::span<const std::uint8_t, kHeaderSize> header);
  // A body length a reader accepts: 1 to max.
  static bool length_allowed(std::uint32_t body_length, std::size_t max) {
    return body_length >= 1 && body_length <= max;
  }
};

// The bridge key: 32 random bytes, kept in the credential store as padded standard Base64.
struct BridgeKey {
  SecretBytes bytes;
  // None unless the text is canonical Base64 of exactly 32 bytes.
  static std::optional<BridgeKey> from_base64(std::string_view text);
  std::string to_base64() const;
};

// Seal and open a frame body under the key with the protocol label.
Result<ByteBuffer> seal_frame_body(std::string_view plaintext, Bytes key);
Result<SecretBytes> open_frame_body(Bytes body, Bytes key);
// Seals plaintext under the key and sends it as one frame through send (true when all the bytes it was given
// went out): the length, then the envelope. Where the cipher seals in pieces (not on Windows) the envelope is
// made piece by piece as it is sent, without a buffer of the whole. The envelope's own errors as they are; an
// envelope over kMaxFrame or a failed send → BROWSER_CAPTURE_INVALID.
Status send_sealed_frame(std::string_view plaintext, Bytes key, const std::function<bool(Bytes)>& send);

std::optional<BrowserCapture> read_browser_capture(std::string_view text);
std::optional<BridgeRequest> read_bridge_request(std::string_view text);
std::optional<Ack> read_ack(std::string_view text);
// {"version":1,"port":N} with N 1..65535 (open), or {"version":1,"port":0,"closed":CODE} with an error code
// text (closed); arrays of the same values in that order too. Anything else is refused.
std::optional<Descriptor> read_descriptor(std::string_view text);

// Compact JSON in the declared key order.
void write_browser_capture(json::Writer& writer, const BrowserCapture& capture);
std::string browser_context_payload(const BrowserCapture& capture);
std::string write_bridge_request_json(const BridgeRequest& request);
std::string write_ack_json(const Ack& ack);
std::string write_descriptor_json(const Descriptor& descriptor);

bool contains_nul(std::string_view text);
bool is_allowed_scope(std::string_view scope);
// Counts Unicode scalar values of valid UTF-8 text.
std::size_t count_chars(std::string_view text);
// The request id forms the program accepts: 32 hex digits, 8-4-4-4-12, that form in braces, or "urn:uuid:"
// (any case) and that form.
bool is_uuid_text(std::string_view text);

// Both programs' checks of a capture, in one order; the first failure refuses it (BROWSER_CAPTURE_INVALID).
Status check_browser_capture(const BrowserCapture& capture);
// The capture as the program hands it to its pages: checked as above, with `url` replaced by the parsed address
// in its serialised form, so that no text the URL parser drops, trims or rewrites (tabs, newlines, backslashes,
// dot segments) reaches a page; the byte limit holds for the text as received and for the serialised form.
Result<BrowserCapture> accept_browser_capture(BrowserCapture capture);

// Whole seconds since 1970 on the wall clock; 0 when the clock stands earlier.
std::uint64_t unix_time_now();

}  // namespace tavik::bridge
