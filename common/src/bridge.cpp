#include "tavik/bridge.hpp"

#include <chrono>
#include <vector>

#include "tavik/base64.hpp"
#include "tavik/time.hpp"
#include "tavik/url.hpp"
#include "tavik/uuid.hpp"

namespace tavik::bridge {
namespace {

// The members of one record in key order, taken from an object (each key exactly once) or an array of
// exactly that many values.
std::optional<std::vector<const json::Json*>> record_values(const json::Json& value,
                                                           std::initializer_list<std::string_view> keys) {
  std::vector<const json::Json*> out;
  out.reserve(keys.size());
  if (value.is_array()) {
    if (value.size() != keys.size()) return std::nullopt;
    for (const auto& element : value) out.push_back(&element);
    return out;
  }
  // Duplicate keys were refused by the parser, so equal sizes and every key present mean nothing else is there.
  if (!value.is_object() || value.size() != keys.size()) return std::nullopt;
  for (const std::string_view key : keys) {
    const auto found = value.find(key);
    if (found == value.end()) return std::nullopt;
    out.push_back(&*found);
  }
  return out;
}

// JSON integers only: no fraction or exponent, not negative, at most max.
std::optional<std::uint64_t> read_unsigned(const json::Json& value, std::uint64_t max) {
  if (!value.is_number_unsigned()) {
    // nlohmann keeps non-negative integers as unsigned; a signed one here is negative.
    return std::nullopt;
  }
  const auto number = value.get<std::uint64_t>();
  if (number > max) return std::nullopt;
  return number;
}

std::optional<std::string> read_string(const json::Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<json::Json> parse_record(std::string_view text, std::size_t depth) {
  json::ParseOptions options;
  options.max_depth = depth;
  auto parsed = json::parse(text, options);
  if (!parsed.ok()) return std::nullopt;
  return std::move(*parsed);
}

std::optional<BrowserCapture> capture_from(const json::Json& value) {
  const auto fields = record_values(value, {"version", "title", "url", "text", "capturedAt", "scope"});
  if (!fields) return std::nullopt;
  const auto version = read_unsigned(*(*fields)[0], 255);
  auto title = read_string(*(*fields)[1]);
  auto url = read_string(*(*fields)[2]);
  auto text = read_string(*(*fields)[3]);
  auto captured_at = read_string(*(*fields)[4]);
  auto scope = read_string(*(*fields)[5]);
  if (!version || !title || !url || !text || !captured_at || !scope) return std::nullopt;
  return BrowserCapture{static_cast<std::uint8_t>(*version), std::move(*title), std::move(*url), std::move(*text),
                        std::move(*captured_at), std::move(*scope)};
}

}  // namespace

std::array<std::uint8_t, BridgeFrame::kHeaderSize> BridgeFrame::header(std::uint32_t body_length) {
  return {static_cast<std::uint8_t>(body_length), static_cast<std::uint8_t>(body_length >> 8),
          static_cast<std::uint8_t>(body_length >> 16), static_cast<std::uint8_t>(body_length >> 24)};
}

std::uint32_t BridgeFrame::body_length(std::span<const std::uint8_t, kHeaderSize> header) {
  return std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) | (std::uint32_t{header[2]} << 16) |
         (std::uint32_t{header[3]} << 24);
}

std::optional<BridgeKey> BridgeKey::from_base64(std::string_view text) {
  auto bytes = base64_decode_secret(text);
  if (!bytes || bytes->size() != kKeySize) return std::nullopt;
  return BridgeKey{std::move(*bytes)};
}

std::string BridgeKey::to_base64() const { return base64_encode(bytes); }

Result<ByteBuffer> seal_frame_body(std::string_view plaintext, Bytes key) {
  return seal_envelope(as_bytes(plaintext), key, as_bytes(kProtocolLabel));
}

Result<SecretBytes> open_frame_body(Bytes body, Bytes key) {
  return open_envelope(body, key, as_bytes(kProtocolLabel));
}

std::optional<BrowserCapture> read_browser_capture(std::string_view text) {
  const auto value = parse_record(text, 1);
  if (!value) return std::nullopt;
  return capture_from(*value);
}

std::optional<BridgeRequest> read_bridge_request(std::string_view text) {
  const auto value = parse_record(text, 2);
  if (!value) return std::nullopt;
  const auto fields = record_values(*value, {"request_id", "sent_at", "origin", "capture"});
  if (!fields) return std::nullopt;
  auto request_id = read_string(*(*fields)[0]);
  const auto sent_at = read_unsigned(*(*fields)[1], UINT64_MAX);
  auto origin = read_string(*(*fields)[2]);
  auto capture = capture_from(*(*fields)[3]);
  if (!request_id || !sent_at || !origin || !capture) return std::nullopt;
  return BridgeRequest{std::move(*request_id), *sent_at, std::move(*origin), std::move(*capture)};
}

std::optional<Ack> read_ack(std::string_view text) {
  const auto value = parse_record(text, 1);
  if (!value) return std::nullopt;
  const auto fields = record_values(*value, {"request_id", "ok"});
  if (!fields) return std::nullopt;
  auto request_id = read_string(*(*fields)[0]);
  if (!request_id || !(*fields)[1]->is_boolean()) return std::nullopt;
  return Ack{std::move(*request_id), (*fields)[1]->get<bool>()};
}

std::optional<Descriptor> read_descriptor(std::string_view text) {
  const auto value = parse_record(text, 1);
  if (!value) return std::nullopt;
  const auto fields = record_values(*value, {"version", "port"});
  if (!fields) return std::nullopt;
  const auto version = read_unsigned(*(*fields)[0], 255);
  const auto port = read_unsigned(*(*fields)[1], 65535);
  if (!version || !port || *version != 1 || *port == 0) return std::nullopt;
  return Descriptor{static_cast<std::uint8_t>(*version), static_cast<std::uint16_t>(*port)};
}

void write_browser_capture(json::Writer& writer, const BrowserCapture& capture) {
  writer.begin_object();
  json::write_version_field(writer, capture.version);
  writer.key("title").string(capture.title);
  writer.key("url").string(capture.url);
  writer.key("text").string(capture.text);
  writer.key("capturedAt").string(capture.captured_at);
  writer.key("scope").string(capture.scope);
  writer.end_object();
}

std::string browser_context_payload(const BrowserCapture& capture) {
  json::Writer writer;
  writer.buffer().reserve(128);
  write_browser_capture(writer, capture);
  return writer.take();
}

std::string write_bridge_request_json(const BridgeRequest& request) {
  json::Writer writer;
  writer.buffer().reserve(128);
  writer.begin_object();
  writer.key("request_id").string(request.request_id);
  writer.key("sent_at").unsigned_integer(request.sent_at);
  writer.key("origin").string(request.origin);
  writer.key("capture");
  write_browser_capture(writer, request.capture);
  writer.end_object();
  return writer.take();
}

std::string write_ack_json(const Ack& ack) {
  json::Writer writer;
  writer.buffer().reserve(128);
  writer.begin_object().key("request_id").string(ack.request_id).key("ok").boolean(ack.ok).end_object();
  return writer.take();
}

std::string write_descriptor_json(const Descriptor& descriptor) {
  json::Writer writer;
  writer.buffer().reserve(128);
  writer.begin_object();
  json::write_version_field(writer, descriptor.version);
  writer.key("port").unsigned_integer(descriptor.port);
  writer.end_object();
  return writer.take();
}

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_allowed_scope(std::string_view scope) { return scope == "selection" || scope == "accessible-page"; }

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool is_uuid_text(std::string_view text) {
  static constexpr std::string_view kUrn = "urn:uuid:";
  if (text.size() == kUrn.size() + 36) {
    bool prefix = true;
    for (std::size_t i = 0; i < kUrn.size(); ++i) {
      const char c = text[i];
      prefix = prefix && ((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) == kUrn[i];
    }
    return prefix && parse_uuid(text.substr(kUrn.size())).has_value();
  }
  if (text.size() != 32 && text.size() != 36 && text.size() != 38) return false;
  return parse_uuid(text).has_value();
}

Status check_browser_capture(const BrowserCapture& capture) {
  const auto refused = fail(errors::BROWSER_CAPTURE_INVALID);
  const auto url = parse_url(capture.url);
  if (!url.ok() && url.error() == UrlError::Invalid) return refused;
  const bool captured_at_parsed = parse_rfc3339(capture.captured_at).has_value();
  if (capture.version != 1) return refused;
  const std::size_t title_chars = count_chars(capture.title);
  if (title_chars == 0 || title_chars > kMaxTitleChars) return refused;
  if (capture.url.size() > kMaxUrlBytes) return refused;
  // The parser reads http and https alone and reports every other valid scheme as such.
  if (!url.ok()) return refused;
  if (!url->username.empty()) return refused;
  if (!url->password.empty()) return refused;
  const std::size_t text_chars = count_chars(capture.text);
  if (text_chars == 0 || text_chars > kMaxTextChars) return refused;
  if (contains_nul(capture.text)) return refused;
  if (!is_allowed_scope(capture.scope) || !captured_at_parsed) return refused;
  if (capture.captured_at.size() > kMaxCapturedAtBytes) return refused;
  return {};
}

std::uint64_t unix_time_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace tavik::bridge
