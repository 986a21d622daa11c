#pragma once
// One model call in the background: the request with its feature retries, the error mapping, the streamed
// answer with its text batches and size limits, the turn result and the closing event.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "local_ai/request_body.hpp"
#include "local_ai/stream_parser.hpp"
#include "net/http_client.hpp"
#include "tavik/secret.hpp"

namespace tavik::local_ai {

inline constexpr std::string_view kLocalAiEvent = "tavik:local-ai";
inline constexpr std::string_view kAiUserAgent = "Tavik/1.1.1";
inline constexpr std::string_view kCreditsHeader = "x-tavik-credits-left";

inline constexpr int AI_MAX_RETRIES = 3;
inline constexpr std::size_t AI_ERROR_BODY_LIMIT = 16'384;
inline constexpr std::uint64_t AI_TEXT_LIMIT = 409'600;
inline constexpr std::size_t AI_TEXT_FLUSH_BYTES = 160;
inline constexpr std::chrono::milliseconds AI_TEXT_FLUSH_INTERVAL{120};
inline constexpr std::size_t kHostedErrorMessageChars = 300;

struct AiHttpTimeouts {
  std::chrono::milliseconds local_connect{3'000};
  std::chrono::milliseconds local_read{900'000};
  std::chrono::milliseconds remote_connect{15'000};
  std::chrono::milliseconds remote_read{240'000};
};

// {"toolCalls", "creditsLeft", "reasoning", "finishReason"}, absent members left out.
void write_ai_turn(json::Writer& out, const AiTurn& turn);

// LocalAiEvent payloads: {"requestId", "kind", then "text" | "message", "code" | "turn"}.
std::string local_ai_text_event(std::string_view request_id, std::string_view text);
std::string local_ai_done_event(std::string_view request_id, const AiTurn& turn);
std::string local_ai_failure_event(std::string_view request_id, bool cancelled, const NativeError& error);

Result<net::HttpClient> build_ai_http_client(bool local, const AiHttpTimeouts& timeouts);
// Adds the key headers of the auth kind. A keyed kind without a key: AI_NOT_CONFIGURED.
Status apply_ai_auth_headers(net::HttpRequest& request, AiAuthKind auth, const SecretString* key);
NativeError map_ai_http_status(int status, std::string_view error_body);
NativeError map_ai_transport_error(const AiProvider& row, const net::TransportError& error);
// At most the first 16,384 bytes, invalid UTF-8 replaced; a read error keeps what was read. Only a
// cancellation fails (AI_CANCELLED).
Result<std::string> read_ai_error_body(net::HttpResponse& response, const net::CancelCheck& cancelled);
// The hosted service's refusals 402, 429, 502 and 503, with its own message when the body carries one.
std::optional<NativeError> map_hosted_refusal(int status, std::string_view error_body);
// Switches one feature off when a 400 or 422 body says the provider refused it; false when no rule matched.
bool switch_off_refused_feature(AiFeatureSwitches& switches, const AiProvider& row, bool has_images,
                                std::string_view error_body);
// The header value as an unsigned decimal number with an optional "+"; nothing for anything else.
std::optional<std::uint64_t> parse_credits_left(std::optional<std::string_view> header);
// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Reads a status-200 answer: text batches go to emit_text; the AiTurn without creditsLeft, or the failure.
Result<AiTurn> read_ai_stream(net::HttpResponse& response, const AiProvider& row,
                              const std::function<void(std::string_view)>& emit_text,
                              const net::CancelCheck& cancelled);

// What a started call hands to its run; owned by the run.
struct AiRun {
  NativeState* state = nullptr;
  EventEmitter* events = nullptr;
  std::string request_id;
  const AiProvider* row = nullptr;
  AiRequest request;
  bool tools_request = true;  // toolChoice "auto"
  std::optional<SecretString> key;
  CancelFlag cancel;
  AiHttpTimeouts timeouts;
};

// The whole run on the calling thread: requests, stream, removal of its own registry entry, closing event, and
// then the closing of its connections.
void run_local_ai(AiRun run);

}  // namespace tavik::local_ai
