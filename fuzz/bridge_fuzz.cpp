// The browser bridge's readers: the capture a native message carries, the request and reply records inside the
// sealed frames, the descriptor file (open or closed) and the key text. Each record that reads, written again, reads as the same
// record; the capture checks answer any capture; a frame body the fuzzer made never opens, while one sealed with
// the key opens to its plaintext; a key text that reads is the key's own text; a frame header gives back its length.
// The records' own reader takes exactly what the general JSON reader takes under the record rules.
//
// Input: the text every reader is handed, also taken as a frame body and a frame header.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "tavik/bridge.hpp"
#include "tavik/json.hpp"

using namespace tavik::bridge;

namespace {

constexpr std::array<std::uint8_t, kKeySize> kKey = {
    0x3a, 0x91, 0x27, 0x4c, 0xe5, 0x0b, 0x68, 0xd2, 0x1f, 0x86, 0x5d, 0xb3, 0x70, 0x0e, 0x9a, 0x44,
    0xc1, 0x2d, 0x58, 0xf6, 0x13, 0x7b, 0xa0, 0x39, 0x8e, 0x62, 0xd7, 0x05, 0xbc, 0x4f, 0x96, 0x21};

bool same_request(const BridgeRequest& a, const BridgeRequest& b) {
  return a.request_id == b.request_id && a.sent_at == b.sent_at && a.origin == b.origin && a.capture == b.capture;
}

// The same records as the general JSON reader sees them, by the record rules: an object with each key once or
// an array of exactly the values; strings, integers in range, booleans. The bridge's own reader must take
// exactly these, with the same values.
using tavik::json::Json;

std::optional<std::vector<const Json*>> members(const Json& value, std::initializer_list<std::string_view> keys) {
  std::vector<const Json*> out;
  if (value.is_array()) {
    if (value.size() != keys.size()) return std::nullopt;
    for (const auto& element : value) out.push_back(&element);
    return out;
  }
  if (!value.is_object() || value.size() != keys.size()) return std::nullopt;
  for (const std::string_view key : keys) {
    const auto found = value.find(key);
    if (found == value.end()) return std::nullopt;
    out.push_back(&*found);
  }
  return out;
}

std::optional<std::uint64_t> integer(const Json* value, std::uint64_t max) {
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > max) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::optional<BrowserCapture> reference_capture(const Json& value) {
  const auto m = members(value, {"version", "title", "url", "text", "capturedAt", "scope"});
  if (!m) return std::nullopt;
  const auto version = integer((*m)[0], 255);
  for (std::size_t i = 1; i < 6; ++i) {
    if (!(*m)[i]->is_string()) return std::nullopt;
  }
  if (!version) return std::nullopt;
  return BrowserCapture{static_cast<std::uint8_t>(*version), (*m)[1]->get<std::string>(), (*m)[2]->get<std::string>(),
                        (*m)[3]->get<std::string>(), (*m)[4]->get<std::string>(), (*m)[5]->get<std::string>()};
}

std::optional<Json> parsed(std::string_view text) {
  auto value = tavik::json::parse(text);
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

void compare_with_general_reader(std::string_view text) {
  const auto value = parsed(text);
  const auto capture = value ? reference_capture(*value) : std::nullopt;
  const auto own_capture = read_browser_capture(text);
  TAVIK_FUZZ_CHECK(own_capture.has_value() == capture.has_value() && (!capture || *own_capture == *capture));

  std::optional<BridgeRequest> request;
  if (value) {
    if (const auto m = members(*value, {"request_id", "sent_at", "origin", "capture"})) {
      const auto sent_at = integer((*m)[1], UINT64_MAX);
      auto inner = reference_capture(*(*m)[3]);
      if ((*m)[0]->is_string() && sent_at && (*m)[2]->is_string() && inner) {
        request = BridgeRequest{(*m)[0]->get<std::string>(), *sent_at, (*m)[2]->get<std::string>(), std::move(*inner)};
      }
    }
  }
  const auto own_request = read_bridge_request(text);
  TAVIK_FUZZ_CHECK(own_request.has_value() == request.has_value() && (!request || same_request(*own_request, *request)));

  std::optional<Ack> ack;
  if (value) {
    if (const auto m = members(*value, {"request_id", "ok"}); m && (*m)[0]->is_string() && (*m)[1]->is_boolean()) {
      ack = Ack{(*m)[0]->get<std::string>(), (*m)[1]->get<bool>()};
    }
  }
  const auto own_ack = read_ack(text);
  TAVIK_FUZZ_CHECK(own_ack.has_value() == ack.has_value() &&
                   (!ack || (own_ack->request_id == ack->request_id && own_ack->ok == ack->ok)));

  // Open: version 1 and a port; closed: version 1, port 0 and an error code.
  std::optional<Descriptor> descriptor;
  if (value) {
    if (const auto m = members(*value, {"version", "port"})) {
      const auto version = integer((*m)[0], 255);
      const auto port = integer((*m)[1], 65535);
      if (version == 1u && port && *port != 0) descriptor = Descriptor{1, static_cast<std::uint16_t>(*port), {}};
    } else if (const auto c = members(*value, {"version", "port", "closed"})) {
      const auto version = integer((*c)[0], 255);
      const auto port = integer((*c)[1], 65535);
      if (version == 1u && port == 0u && (*c)[2]->is_string() && is_error_code_text((*c)[2]->get<std::string>()))
        descriptor = Descriptor{1, 0, (*c)[2]->get<std::string>()};
    }
  }
  TAVIK_FUZZ_CHECK(read_descriptor(text) == descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  compare_with_general_reader(text);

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
    TAVIK_FUZZ_CHECK(descriptor->version == 1 && (descriptor->port != 0) == descriptor->closed.empty());
    TAVIK_FUZZ_CHECK(read_descriptor(write_descriptor_json(*descriptor)) == descriptor);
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
