// The browser bridge's readers: the capture a native message carries, the request and reply records inside the
// sealed frames, the descriptor file and the key text. Each record that reads, written again, reads as the same
// record; the capture checks answer any capture; a frame body the fuzzer made never opens, while one sealed with
// the key opens to its plaintext; a key text that reads is the key's own text; a frame header gives back its length.
//
// Input: the text every reader is handed, also taken as a frame body and a frame header.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "tavik/bridge.hpp"

using namespace tavik::bridge;

namespace {

constexpr std::array<std::uint8_t, kKeySize> kKey = {
    0x3a, 0x91, 0x27, 0x4c, 0xe5, 0x0b, 0x68, 0xd2, 0x1f, 0x86, 0x5d, 0xb3, 0x70, 0x0e, 0x9a, 0x44,
    0xc1, 0x2d, 0x58, 0xf6, 0x13, 0x7b, 0xa0, 0x39, 0x8e, 0x62, 0xd7, 0x05, 0xbc, 0x4f, 0x96, 0x21};

bool same_request(const BridgeRequest& a, const BridgeRequest& b) {
  return a.request_id == b.request_id && a.sent_at == b.sent_at && a.origin == b.origin && a.capture == b.capture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto capture = read_browser_capture(text)) {
    const auto again = read_browser_capture(browser_context_payload(*capture));
    TAVIK_FUZZ_CHECK(again && *again == *capture);
    (void)check_browser_capture(*capture);
  }
  if (const auto request = read_bridge_request(text)) {
    const auto again = read_bridge_request(write_bridge_request_json(*request));
    TAVIK_FUZZ_CHECK(again && same_request(*again, *request));
    (void)check_browser_capture(request->capture);
  }
  if (const auto ack = read_ack(text)) {
    const auto again = read_ack(write_ack_json(*ack));
    TAVIK_FUZZ_CHECK(again && again->request_id == ack->request_id && again->ok == ack->ok);
  }
  if (const auto descriptor = read_descriptor(text)) {
    TAVIK_FUZZ_CHECK(descriptor->version == 1 && descriptor->port != 0);
    const auto again = read_descriptor(write_descriptor_json(*descriptor));
    TAVIK_FUZZ_CHECK(again && again->version == descriptor->version && again->port == descriptor->port);
  }
  if (const auto key = BridgeKey::from_base64(text)) {
    TAVIK_FUZZ_CHECK(key->bytes.size() == kKeySize && key->to_base64() == text);
  }

  const tavik::Bytes key(kKey);
  TAVIK_FUZZ_CHECK(!open_frame_body(tavik::Bytes(data, size), key).ok());
  const auto sealed = seal_frame_body(text, key);
  TAVIK_FUZZ_CHECK(sealed.ok());
  const auto opened = open_frame_body(tavik::Bytes(sealed->data(), sealed->size()), key);
  TAVIK_FUZZ_CHECK(opened.ok() && opened->size() == size && std::equal(opened->begin(), opened->end(), data));

  if (size >= BridgeFrame::kHeaderSize) {
    const std::span<const std::uint8_t, BridgeFrame::kHeaderSize> header(data, BridgeFrame::kHeaderSize);
    const auto length = BridgeFrame::body_length(header);
    TAVIK_FUZZ_CHECK(BridgeFrame::header(length) == std::to_array<std::uint8_t>({data[0], data[1], data[2], data[3]}));
  }
  return 0;
}
