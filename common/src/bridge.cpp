#include "tavik/bridge.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tavik/base64.hpp"
#include "tavik/json_escape.hpp"
#include "tavik/time.hpp"
#include "tavik/utf8.hpp"
#include "tavik/url.hpp"
#include "tavik/uuid.hpp"

namespace tavik::bridge {
namespace {

// A reader of the bridge's JSON records, and of nothing else: a record is an object or an array whose values
// are strings, unsigned integers, booleans or (inside a request) the capture record. Any other JSON value can
// only make a record refused, so the reader refuses as soon as it meets one. Strings are taken in runs of
// ordinary bytes: a 100,000-character page text is read in one pass, not a character at a time.
class RecordText {
 public:
  explicit RecordText(std::string_view text) : text_(text) {
    // A UTF-8 byte order mark before the value is passed over, as JSON readers commonly do.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  // True once only white space is left.
  bool at_end() {
    skip_white_space();
    return pos_ == text_.size();
  }

  bool take(char c) {
    skip_white_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool next_is(char c) {
    skip_white_space();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  // The members of one record with N keys: `field(i)` reads the value of key i. Each key exactly once in an
  // object, or exactly N values in an array.
  template <std::size_t N, class Field>
  bool record(const std::array<std::string_view, N>& keys, Field&& field) {
    if (take('[')) {
      for (std::size_t i = 0; i < N; ++i) {
        if (i > 0 && !take(',')) return false;
        if (!field(i)) return false;
      }
      return take(']');
    }
    if (!take('{')) return false;
    std::array<bool, N> seen{};
    for (std::size_t count = 0; count < N; ++count) {
      if (count > 0 && !take(',')) return false;
      const auto name = string();
      if (!name || !take(':')) return false;
      const auto found = std::find(keys.begin(), keys.end(), *name);
      if (found == keys.end()) return false;
      const auto index = static_cast<std::size_t>(found - keys.begin());
      if (seen[index]) return false;
      seen[index] = true;
      if (!field(index)) return false;
    }
    // N distinct known keys were read: every key is there, and anything more is an extra or repeated one.
    return take('}');
  }

  // A JSON string with its escapes decoded; none for anything else, for a raw control character or for text
  // that is not UTF-8.
  std::optional<std::string> string() {
    std::string out;
    if (!string_into(out)) return std::nullopt;
    return out;
  }

  // The same into out, which keeps its buffer when that is large enough. The string is measured first, so a
  // long one is copied once into a buffer of its size; out is left as it was when the string is refused.
  bool string_into(std::string& out) {
    if (!take('"')) return false;
    const std::size_t start = pos_;
    std::size_t decoded = 0;
    std::string scratch;
    for (;;) {
      const std::size_t run = scan_run();
      if (run == kInvalid) return false;
      decoded += run;
      if (pos_ >= text_.size()) return false;
      const char c = text_[pos_++];
      if (c == '"') break;
      if (c != '\\') return false;  // a raw control character
      scratch.clear();
      if (!escape(scratch)) return false;
      decoded += scratch.size();
    }
    // Measured and checked: now copy the runs and decode the escapes again.
    out.clear();
    out.reserve(decoded);
    pos_ = start;
    for (;;) {
      const std::size_t run_start = pos_;
      scan_run();
      out.append(text_.data() + run_start, pos_ - run_start);
      if (text_[pos_++] == '"') return true;
      escape(out);
    }
  }
  // A JSON integer from 0 to max: no sign, fraction or exponent, no leading zero.
  std::optional<std::uint64_t> unsigned_integer(std::uint64_t max) {
    skip_white_space();
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (value > (max - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++pos_;
    }
    const std::size_t digits = pos_ - start;
    if (digits == 0 || (digits > 1 && text_[start] == '0')) return std::nullopt;
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) return std::nullopt;
    return value;
  }

  std::optional<bool> boolean() {
    skip_white_space();
    for (const bool value : {true, false}) {
      const std::string_view word = value ? "true" : "false";
      if (text_.substr(pos_).starts_with(word)) {
        pos_ += word.size();
        return value;
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kInvalid = std::size_t(-1);

  // Passes over bytes that stand for themselves in a string: up to a quote, a backslash, a control character
  // or the end. Their count, or kInvalid for bytes that are not UTF-8.
  std::size_t scan_run() {
    const std::size_t run = pos_;
    pos_ = json::plain_text_end(text_, pos_);
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) >= 0x80) return kInvalid;
    return pos_ - run;
  }

  void skip_white_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  // After a backslash: one escape, a \u escape of a surrogate only as a pair.
  bool escape(std::string& out) {
    const auto code = json::decode_escape([this](char& c) {
      if (pos_ >= text_.size()) return false;
      c = text_[pos_++];
      return true;
    });
    if (!code) return false;
    append_utf8(out, *code);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The length of text as the JSON writer quotes it (a byte that starts no well-formed character becomes three),
// so that a record is written into one buffer without growing it.
std::size_t quoted_size_bound(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (std::size_t i = json::plain_text_end(text, 0); i < text.size(); i = json::plain_text_end(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      size += 1;
    } else if (c < 0x20) {
      size += 5;
    } else {
      size += 2;
    }
  }
  return size;
}

// The keys, the version and the punctuation of a capture record take less than this.
constexpr std::size_t kCaptureFrame = 128;

std::size_t capture_size_bound(const BrowserCapture& capture) {
  return kCaptureFrame + quoted_size_bound(capture.title) + quoted_size_bound(capture.url) +
         quoted_size_bound(capture.text) + quoted_size_bound(capture.captured_at) + quoted_size_bound(capture.scope);
}

constexpr std::array<std::string_view, 6> kCaptureKeys = {"version", "title", "url", "text", "capturedAt", "scope"};

bool read_capture_into(RecordText& in, BrowserCapture& capture) {
  return in.record(kCaptureKeys, [&](std::size_t i) {
    if (i == 0) {
      const auto version = in.unsigned_integer(255);
      if (version) capture.version = static_cast<std::uint8_t>(*version);
      return version.has_value();
    }
    std::string* const targets[] = {nullptr, &capture.title, &capture.url, &capture.text, &capture.captured_at,
                                    &capture.scope};
    return in.string_into(*targets[i]);
  });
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
  RecordText in(text);
  BrowserCapture capture;
  if (!read_capture_into(in, capture) || !in.at_end()) return std::nullopt;
  return capture;
}

std::optional<BridgeRequest> read_bridge_request(std::string_view text) {
  BridgeRequest request;
  RecordText in(text);
  constexpr std::array<std::string_view, 4> keys = {"request_id", "sent_at", "origin", "capture"};
  const bool read = in.record(keys, [&](std::size_t i) {
    switch (i) {
      case 0:
        return in.string_into(request.request_id);
      case 1: {
        const auto sent_at = in.unsigned_integer(UINT64_MAX);
        if (sent_at) request.sent_at = *sent_at;
        return sent_at.has_value();
      }
      case 2:
        return in.string_into(request.origin);
      default:
        return read_capture_into(in, request.capture);
    }
  });
  if (!read || !in.at_end()) return std::nullopt;
  return request;
}

std::optional<Ack> read_ack(std::string_view text) {
  RecordText in(text);
  Ack ack;
  constexpr std::array<std::string_view, 2> keys = {"request_id", "ok"};
  const bool read = in.record(keys, [&](std::size_t i) {
    if (i == 0) {
      auto id = in.string();
      if (id) ack.request_id = std::move(*id);
      return id.has_value();
    }
    const auto ok = in.boolean();
    if (ok) ack.ok = *ok;
    return ok.has_value();
  });
  if (!read || !in.at_end()) return std::nullopt;
  return ack;
}

bool is_error_code_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxClosedCodeBytes || text[0] < 'A' || text[0] > 'Z') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::optional<Descriptor> read_descriptor(std::string_view text) {
  const auto read_integer = [](RecordText& in, std::size_t i, std::uint64_t (&values)[2]) {
    const auto value = in.unsigned_integer(i == 0 ? 255 : 65535);
    if (value) values[i] = *value;
    return value.has_value();
  };
  // The open form: exactly the two keys every host reads.
  {
    RecordText in(text);
    std::uint64_t values[2] = {};
    constexpr std::array<std::string_view, 2> keys = {"version", "port"};
    if (in.record(keys, [&](std::size_t i) { return read_integer(in, i, values); }) && in.at_end()) {
      if (values[0] != 1 || values[1] == 0) return std::nullopt;
      return Descriptor{1, static_cast<std::uint16_t>(values[1]), {}};
    }
  }
  // The closed form: port 0 and the failure's code.
  RecordText in(text);
  std::uint64_t values[2] = {};
  std::string closed;
  constexpr std::array<std::string_view, 3> keys = {"version", "port", "closed"};
  const bool read = in.record(keys, [&](std::size_t i) { return i < 2 ? read_integer(in, i, values) : in.string_into(closed); });
  if (!read || !in.at_end() || values[0] != 1 || values[1] != 0 || !is_error_code_text(closed)) return std::nullopt;
  return Descriptor{1, 0, std::move(closed)};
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
  writer.buffer().reserve(capture_size_bound(capture));
  write_browser_capture(writer, capture);
  return writer.take();
}

std::string write_bridge_request_json(const BridgeRequest& request) {
  json::Writer writer;
  // The request's own keys and sent_at take less than a capture's frame.
  writer.buffer().reserve(kCaptureFrame + quoted_size_bound(request.request_id) + quoted_size_bound(request.origin) +
                          capture_size_bound(request.capture));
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
  if (!descriptor.closed.empty()) writer.key("closed").string(descriptor.closed);
  writer.end_object();
  return writer.take();
}

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_allowed_scope(std::string_view scope) { return scope == "selection" || scope == "accessible-page"; }

std::size_t count_chars(std::string_view text) {
  // Every byte but a continuation byte (10xxxxxx) starts a character; eight bytes at a time.
  // The marks of a word, one bit a byte at its top, are summed by a multiplication into its highest byte.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  std::size_t continuation = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    continuation += static_cast<std::size_t>((((word & ~(word << 1) & kHigh) >> 7) * kOnes) >> 56);
  }
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++continuation;
  }
  return text.size() - continuation;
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

namespace {

// check_browser_capture's steps; on success the parsed address.
Result<Url> checked_capture_url(const BrowserCapture& capture) {
  const auto refused = fail(errors::BROWSER_CAPTURE_INVALID);
  auto url = parse_url(capture.url);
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
  // The pages take the address in its serialised form (non-ASCII percent-encoded, international names in
  // punycode), which can be several times longer than the text received; it must fit the same limit, or a
  // capture would be acknowledged that no page can keep.
  if (url->href().size() > kMaxUrlBytes) return refused;
  const std::size_t text_chars = count_chars(capture.text);
  if (text_chars == 0 || text_chars > kMaxTextChars) return refused;
  if (contains_nul(capture.text)) return refused;
  if (!is_allowed_scope(capture.scope) || !captured_at_parsed) return refused;
  if (capture.captured_at.size() > kMaxCapturedAtBytes) return refused;
  return std::move(*url);
}

}  // namespace

Status check_browser_capture(const BrowserCapture& capture) {
  if (auto url = checked_capture_url(capture); !url) return unexpected(std::move(url).error());
  return {};
}

Result<BrowserCapture> accept_browser_capture(BrowserCapture capture) {
  auto url = checked_capture_url(capture);
  if (!url) return unexpected(std::move(url).error());
  capture.url = url->href();
  return capture;
}

std::uint64_t unix_time_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace tavik::bridge
