/*
 * Carries one request to a model from the HTTP call to its closing event. The run builds a client
 * and a body, sends them, and reads the streamed answer, passing visible text to the windows in
 * batches. A refusal that names an unsupported feature leads to another attempt with that feature
 * switched off; other failures are mapped to the error kinds the user sees. At the end the run
 * leaves the registry and reports the finished turn or the failure. The mapping and header helpers
 * also serve the provider test.
 */
#include "local_ai/model_run.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "lib/running_requests.hpp"
#include "local_ai/ai_errors.hpp"
#include "local_ai/text.hpp"

namespace tavik::local_ai {
namespace {

using Clock = std::chrono::steady_clock;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return contains(text, part); });
}

// These lists are compared with text that went through ascii_lower, so an entry with a capital
// letter would never match. The parts are searched as plain substrings: "not support" also covers
// "not supported".
constexpr std::array<std::string_view, 6> kUnknownModelPhrases{"not found",     "does not exist", "not supported",
                                                               "invalid model", "unknown model",  "not a valid model"};
constexpr std::array<std::string_view, 4> kImageWords{"image", "vision", "multimodal", "image_url"};
constexpr std::array<std::string_view, 7> kImageRefusals{"not support",   "unsupported", "does not", "not available",
                                                         "invalid",       "only text",   "no endpoints found"};
constexpr std::array<std::string_view, 4> kToolRefusals{"not support", "unsupported", "not available",
                                                        "no endpoints found"};

// Leaves the object open. The caller adds its own members and has to close it with end_object.
void write_event_head(json::Writer& out, std::string_view request_id, std::string_view kind) {
  out.begin_object();
  out.member("requestId", [&](json::Writer& w) { w.string(request_id); });
  out.member("kind", [&](json::Writer& w) { w.string(kind); });
}

// Looks through the whole conversation, not just the newest message. A present but empty image
// list counts as none.
bool has_images(const std::vector<AgentMessage>& messages) {
  return std::any_of(messages.begin(), messages.end(),
                     [](const AgentMessage& m) { return m.images.has_value() && !m.images->empty(); });
}

void emit(EventEmitter& events, std::string payload) {
  // A window that cannot be reached does not stop the run.
  (void)events.emit_to_all_windows(kLocalAiEvent, std::move(payload));
}

}  // namespace

// The toolCalls list is written even when empty, while an absent optional leaves its key out and
// is not written as null. A reader must therefore expect creditsLeft, reasoning and finishReason
// to be missing.
void write_ai_turn(json::Writer& out, const AiTurn& turn) {
  out.begin_object();
  out.key("toolCalls").begin_array();
  for (const ToolCall& call : turn.tool_calls) write_tool_call(out, call);
  out.end_array();
  if (turn.credits_left) out.member("creditsLeft", [&](json::Writer& w) { w.unsigned_integer(*turn.credits_left); });
  if (turn.reasoning) out.member("reasoning", [&](json::Writer& w) { w.string(*turn.reasoning); });
  if (turn.finish_reason) out.member("finishReason", [&](json::Writer& w) { w.string(*turn.finish_reason); });
  out.end_object();
}

std::string local_ai_text_event(std::string_view request_id, std::string_view text) {
  json::Writer out;
  write_event_head(out, request_id, "text");
  out.member("text", [&](json::Writer& w) { w.string(text); });
  out.end_object();
  return out.take();
}

std::string local_ai_done_event(std::string_view request_id, const AiTurn& turn) {
  json::Writer out;
  write_event_head(out, request_id, "done");
  out.key("turn");
  write_ai_turn(out, turn);
  out.end_object();
  return out.take();
}

// Cancelled and failed runs share one shape and differ in kind, so the message and the code are
// present in both.
std::string local_ai_failure_event(std::string_view request_id, bool cancelled, const NativeError& error) {
  json::Writer out;
  write_event_head(out, request_id, cancelled ? "cancelled" : "error");
  out.member("message", [&](json::Writer& w) { w.string(error.message); });
  out.member("code", [&](json::Writer& w) { w.string(error.code); });
  out.end_object();
  return out.take();
}

// The local flag picks both time-outs as a pair and is passed on to the client as well. A client
// that cannot be created is reported as a network error.
Result<net::HttpClient> build_ai_http_client(bool local, const AiHttpTimeouts& timeouts) {
  net::HttpClientSettings settings;
  settings.local = local;
  settings.connect_timeout = local ? timeouts.local_connect : timeouts.remote_connect;
  settings.read_timeout = local ? timeouts.local_read : timeouts.remote_read;
  settings.user_agent = std::string(kAiUserAgent);
  auto client = net::HttpClient::create(std::move(settings));
  if (!client) return fail(errors::AI_NETWORK);
  return std::move(*client);
}

// Bearer and anthropic rows need a key and fail before a header is added when it is null; hosted
// and none ignore the key. The values added here hold the key in plain text, so the callers wipe
// the request's headers once it has been sent.
Status apply_ai_auth_headers(net::HttpRequest& request, AiAuthKind auth, const SecretString* key) {
  switch (auth) {
    case AiAuthKind::bearer:
      if (key == nullptr) return fail(errors::AI_NOT_CONFIGURED);
      request.headers.emplace_back("Authorization", "Bearer " + std::string(key->data(), key->size()));
      break;
    case AiAuthKind::anthropic:
      if (key == nullptr) return fail(errors::AI_NOT_CONFIGURED);
      request.headers.emplace_back("x-api-key", std::string(key->data(), key->size()));
      request.headers.emplace_back("anthropic-version", "2023-06-01");
      break;
    case AiAuthKind::hosted:
    case AiAuthKind::none:
      break;
  }
  return {};
}

// Picks the error kind from the status, and looks into the body just for 400 and 422, where
// providers report different causes under one number. An empty body is allowed and then gives the
// general rejection for those two.
NativeError map_ai_http_status(int status, std::string_view error_body) {
  const std::string lower = ascii_lower(error_body);
  switch (status) {
    case 400:
    case 422:
      // The context limit is tested first, so it wins when a body also fits the phrases below. A
      // text such as "Model x does not exist" contains "model" and one of the phrases and becomes
      // AI_MODEL_UNAVAILABLE.
      if (mentions_context_limit(lower)) return make_error(errors::AI_REQUEST_TOO_LARGE);
      if (contains(lower, "model") && contains_any(lower, kUnknownModelPhrases)) {
        return make_error(errors::AI_MODEL_UNAVAILABLE);
      }
      return make_error(errors::AI_REJECTED);
    case 401:
    case 403:
      return make_error(errors::AI_KEY_REJECTED);
    case 402:
      return make_error(errors::AI_CREDITS);
    case 404:
      return make_error(errors::AI_MODEL_UNAVAILABLE);
    case 408:
    case 504:
      return make_error(errors::AI_TIMEOUT);
    case 413:
      return make_error(errors::AI_REQUEST_TOO_LARGE);
    case 429:
      return make_error(errors::AI_RATE_LIMITED);
    default:
      // Takes the rest of the 5xx range, since 504 has already been handled as a time-out. Other
      // unlisted codes, 418 for example, end as a rejection.
      if (status >= 500 && status <= 599) return make_error(errors::AI_OVERLOADED);
      return make_error(errors::AI_REJECTED);
  }
}

// For a local row every transport failure, a time-out included, is told as the program being
// unreachable, with the row's label at the front of the message. Cancellation is sorted out by
// call_model before it gets here.
NativeError map_ai_transport_error(const AiProvider& row, const net::TransportError& error) {
  if (row.local) {
    return new_native_error(errors::AI_LOCAL_UNREACHABLE_CODE,
                            std::string(row.label) + std::string(errors::kLocalUnreachableSuffix));
  }
  if (error.kind == net::TransportFailure::Timeout) return make_error(errors::AI_TIMEOUT);
  return make_error(errors::AI_OFFLINE);
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the expected length, and the validity check decides. In 'a', 0xC3, 'b'
    // the byte 0xC3 announces two bytes, the pair fails, one replacement is written and 'b' is
    // kept. A stray continuation byte is also tried with length 2 and fails in the same way.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // This is U+FFFD in UTF-8. Stepping on by one byte, not by the announced length, keeps valid
      // text that follows a broken lead. The output can grow to three times the input.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// Cancellation is the one failure reported. After another transport error the part read so far is
// returned, because the status is already known and a partial text can still help to sort it.
Result<std::string> read_ai_error_body(net::HttpResponse& response, const net::CancelCheck& cancelled) {
  std::string body;
  while (body.size() < AI_ERROR_BODY_LIMIT) {
    auto piece = response.next_piece(cancelled);
    if (!piece) {
      if (piece.error().kind == net::TransportFailure::Cancelled) return fail(errors::AI_CANCELLED);
      break;
    }
    if (!piece->has_value()) break;
    const std::string& bytes = **piece;
    // Cuts the last piece so that the body ends exactly at the limit. The cut may fall inside a
    // character: two bytes left of a three-byte one turn into two replacement characters.
    body.append(bytes, 0, std::min(bytes.size(), AI_ERROR_BODY_LIMIT - body.size()));
  }
  return lossy_utf8(body);
}

// Handles the statuses to which the hosted service gives its own meaning. An empty result sends
// the caller on to the feature check and the general mapping.
std::optional<NativeError> map_hosted_refusal(int status, std::string_view error_body) {
  const ErrorKind* kind = nullptr;
  switch (status) {
    case 402:
      kind = &errors::TAVIK_CREDITS;
      break;
    case 429:
      kind = &errors::TAVIK_RATE_LIMITED;
      break;
    case 502:
    case 503:
      kind = &errors::TAVIK_UNAVAILABLE;
      break;
    default:
      return std::nullopt;
  }
  // The code comes from the status alone; the body can replace just the message, taken from
  // error.message and shortened. If the body is no JSON or has another shape, the kind's own text
  // is used. The pointer refers into the parsed value, so it must not leave this block.
  if (auto parsed = json::parse(error_body)) {
    const Json* message = nullptr;
    if (parsed->is_object()) {
      const auto error = parsed->find("error");
      if (error != parsed->end() && error->is_object()) {
        const auto text = error->find("message");
        if (text != error->end()) message = &*text;
      }
    }
    if (message != nullptr && message->is_string()) {
      return new_native_error(kind->code, first_chars(message->get_ref<const std::string&>(), kHostedErrorMessageChars));
    }
  }
  return make_error(*kind);
}

// Switches off at most one feature per call and returns true just when a switch went from on to
// off. A retry therefore differs from the request before it, and the same refusal cannot match the
// same switch twice.
bool switch_off_refused_feature(AiFeatureSwitches& switches, const AiProvider& row, bool images_sent,
                                std::string_view error_body) {
  const std::string lower = ascii_lower(error_body);
  // Needs an image word and a refusal phrase, as in "image input is not supported". If the
  // conversation had no images, dropping them would change nothing, so the text is left to the
  // tests below.
  if (switches.images && images_sent && contains_any(lower, kImageWords) && contains_any(lower, kImageRefusals)) {
    switches.images = false;
    return true;
  }
  if (switches.tools && row.wire != AiWireFormat::messages && contains(lower, "tool") &&
      contains_any(lower, kToolRefusals)) {
    switches.tools = false;
    return true;
  }
  if (switches.thinking && row.wire == AiWireFormat::messages && contains(lower, "thinking") &&
      (contains(lower, "signature") || contains(lower, "block"))) {
    switches.thinking = false;
    return true;
  }
  return false;
}

std::optional<std::uint64_t> parse_credits_left(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view text = *header;
  if (std::any_of(text.begin(), text.end(), [](char c) { return c != '\t' && (c < 0x21 || c > 0x7e); })) {
    return std::nullopt;
  }
  // One plus sign is accepted: "+250" gives 250, while "++5" and "-5" fail the digits test below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // Only digits are left at this point, so the conversion can fail just by overflow:
  // 18446744073709551616 is one more than 64 bits hold and gives nothing.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Feeds the body piece by piece into the stream state and collects the visible text in pending,
// which goes out in batches. The stream ends at the end of the body, at a done mark or at a broken
// connection. All three then go through the same finishing steps, and the text is emitted before
// the turn is returned.
Result<AiTurn> read_ai_stream(net::HttpResponse& response, const AiProvider& row,
                              const std::function<void(std::string_view)>& emit_text,
                              const net::CancelCheck& cancelled) {
  AiStreamState state(row);
  std::string pending;
  // Counting starts now, so the first text also waits until the batch is large enough or the
  // interval has passed.
  auto last_text_event = Clock::now();
  while (true) {
    auto piece = response.next_piece(cancelled);
    if (!piece) {
      const net::TransportFailure kind = piece.error().kind;
      if (kind == net::TransportFailure::Cancelled) return fail(errors::AI_CANCELLED);
      // Before any visible text a broken stream is a plain error. Afterwards the partial text is
      // kept and the turn is finished from it.
      if (state.visible_text_total == 0) {
        return fail(kind == net::TransportFailure::Timeout ? errors::AI_TIMEOUT : errors::AI_INTERRUPTED);
      }
      state.interrupted = true;
      // An event cut off by the broken connection is not parsed: the text so far is the answer.
      (void)state.events.take_rest();
      break;
    }
    if (!piece->has_value()) break;
    std::string sink;
    if (auto fed = feed_ai_stream(state, **piece, sink); !fed) return unexpected(fed.error());
    pending += sink;
    // Tested before the flush, so the text that passes the limit is not sent. Earlier batches may
    // already be in the windows when this failure is reported.
    if (state.visible_text_total > AI_TEXT_LIMIT) return fail(errors::AI_TEXT_TOO_LARGE);
    const auto now = Clock::now();
    // The clock is read when a piece arrives, and no timer runs beside it. Text held back during a
    // pause waits for the next piece or for the final flush.
    if (!pending.empty() &&
        (pending.size() >= AI_TEXT_FLUSH_BYTES || now - last_text_event >= AI_TEXT_FLUSH_INTERVAL)) {
      emit_text(pending);
      pending.clear();
      last_text_event = now;
    }
    // Once the stream says it is done, there is no waiting for the server to close the connection.
    if (state.done) break;
  }
  auto rest = finish_ai_stream(state);
  if (!rest) return unexpected(std::move(rest).error());
  pending += *rest;
  if (!pending.empty()) emit_text(pending);
  AiTurn turn = build_ai_turn(state);
  // A turn made of tool calls alone is a valid answer. Reasoning or a finish reason without
  // visible text and without calls still counts as empty.
  if (state.visible_text_total == 0 && turn.tool_calls.empty()) return fail(errors::AI_EMPTY);
  return turn;
}

namespace {

// Sends the request and repeats it while the provider refuses a feature that can be switched off.
// The switches and the client live outside the loop, so what was learned from one refusal holds
// for the next attempt.
Result<AiTurn> call_model(AiRun& run) {
  const AiProvider& row = *run.row;
  const net::CancelCheck cancelled(run.cancel);
  auto client = build_ai_http_client(row.local, run.timeouts);
  if (!client) return unexpected(std::move(client).error());
  AiFeatureSwitches switches;
  switches.tools = run.tools_request && !run.request.tools.empty();
  switches.thinking = true;
  switches.images = row.takes_images;
  // Describes the conversation and not the switches, so one look before the loop is enough.
  const bool images_sent = has_images(run.request.messages);
  const SecretString* key = run.key ? &*run.key : nullptr;
  // Allows AI_MAX_RETRIES repeats after the first request. The body is rebuilt in each round
  // because the switches may have changed, and the headers are set anew because the previous
  // values were wiped.
  for (int retries = 0;; ++retries) {
    auto body = build_ai_request_body(run.request, row, switches);
    if (!body) return unexpected(std::move(body).error());
    net::HttpRequest request;
    request.method = net::HttpMethod::Post;
    request.url = std::string(row.chat_url);
    if (auto auth = apply_ai_auth_headers(request, row.auth, key); !auth) return unexpected(auth.error());
    request.headers.emplace_back("Accept",
                                 row.wire == AiWireFormat::ndjson_chat ? "application/x-ndjson" : "text/event-stream");
    request.headers.emplace_back("Content-Type", "application/json");
    if (row.sends_app_title) request.headers.emplace_back("X-Title", "Tavik");
    if (body->anthropic_beta) request.headers.emplace_back("anthropic-beta", *body->anthropic_beta);
    request.body = compact_json(body->body);
    // The request holds the key: its copy is cleared before it goes.
    auto sent = client->send(request, cancelled);
    for (auto& header : request.headers) secure_zero(header.second.data(), header.second.size());
    if (!sent) {
      if (sent.error().kind == net::TransportFailure::Cancelled) return fail(errors::AI_CANCELLED);
      return unexpected(map_ai_transport_error(row, sent.error()));
    }
    net::HttpResponse& response = **sent;
    const int status = response.status();
    if (status == 200) {
      // Read from the response header for hosted rows alone. The value is added to the turn after
      // the stream has been read, so a failed run reports no credits.
      const auto credits = row.auth == AiAuthKind::hosted ? parse_credits_left(response.header(kCreditsHeader))
                                                          : std::nullopt;
      auto turn = read_ai_stream(
          response, row,
          [&](std::string_view text) { emit(*run.events, local_ai_text_event(run.request_id, text)); }, cancelled);
      if (turn) turn->credits_left = credits;
      return turn;
    }
    auto error_body = read_ai_error_body(response, cancelled);
    if (!error_body) return unexpected(std::move(error_body).error());
    if (row.auth == AiAuthKind::hosted) {
      if (auto refusal = map_hosted_refusal(status, *error_body)) return unexpected(std::move(*refusal));
    }
    // The order matters: the call that changes the switches comes last, so a feature is given up
    // just when another attempt is allowed and the status fits.
    if (retries < AI_MAX_RETRIES && (status == 400 || status == 422) &&
        switch_off_refused_feature(switches, row, images_sent, *error_body)) {
      continue;
    }
    return unexpected(map_ai_http_status(status, *error_body));
  }
}

}  // namespace

// Takes the run by value, so its key and conversation end with this call. It emits one closing
// event, done or failure, after the text events that call_model has sent.
void run_local_ai(AiRun run) {
  // The run's connections are closed after its closing event, which then follows a cancel at once.
  const net::DeferredClose close_after_closing_event;
  Result<AiTurn> outcome = call_model(run);
  // The entry goes before the closing event, so a handler of that event may start the next turn at once. An
  // entry under the same id that belongs to another run (its own cancel flag) stays.
  release_running_request(*run.state, run.request_id, run.cancel);
  if (outcome) {
    emit(*run.events, local_ai_done_event(run.request_id, *outcome));
  } else {
    // The kind follows the flag and not the error. If another failure comes up while a cancel is
    // raised, the event says cancelled but carries that failure's message and code. A turn that
    // was completed is reported as done even if the flag was raised late.
    emit(*run.events, local_ai_failure_event(run.request_id, run.cancel->load(), outcome.error()));
  }
}

}  // namespace tavik::local_ai
