#pragma once
// The ten AI services the program talks to: one constant, read-only row per service.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tavik/error.hpp"

namespace tavik::local_ai {

// How a request authenticates.
enum class AiAuthKind : std::uint8_t {
  bearer = 0,     // "Authorization: Bearer <key>"
  anthropic = 1,  // "x-api-key: <key>" and "anthropic-version: 2023-06-01"
  hosted = 2,     // our hosted service; no key header
  none = 3,       // model servers on this computer
};

// Request and stream format.
enum class AiWireFormat : std::uint8_t {
  chat_completions = 0,  // server-sent events with "data:" lines
  messages = 1,          // server-sent events with typed events
  ndjson_chat = 2,       // one JSON object per line
};

// Where a chat-completions body carries the reasoning effort (rows with thinking_switch send their own).
enum class AiEffortField : std::uint8_t {
  none = 0,              // not sent
  reasoning_effort = 1,  // "reasoning_effort": "<effort>"
  reasoning_object = 2,  // "reasoning": {"effort": "<effort>"}
};

struct AiProvider {
  std::string_view id;
  std::string_view label;
  std::string_view chat_url;
  std::optional<std::string_view> models_url;
  std::optional<std::string_view> key_check_url;
  std::optional<std::string_view> key_account;     // credential-store account; absent = takes no key
  std::optional<std::string_view> max_tokens_key;  // absent = no output limit in chat-completions bodies
  std::span<const std::string_view> fixed_models;  // not empty = the only accepted model names
  std::uint32_t token_cap;
  AiAuthKind auth;
  AiWireFormat wire;
  bool local;
  bool thinking_switch;
  bool echo_reasoning;
  bool echo_extra_content;
  bool name_tool_results;
  AiEffortField effort_field = AiEffortField::none;
  bool max_effort = false;  // "max" is sent as it is; elsewhere it becomes "high"
  // Whether the model (lower case) takes the effort; nullptr when every model does.
  bool (*effort_for_model)(std::string_view lower_model) = nullptr;
  bool sends_app_title = false;  // "X-Title: Tavik" on every request
  bool takes_images = true;      // false: pictures are left out of every request from the start
};

// Base address of our hosted AI service.
inline constexpr std::string_view kHostedAiBaseUrl = "https://ai.tavik.app";
inline constexpr std::string_view kDefaultAiProviderId = "zai";

extern const std::array<AiProvider, 10> AI_PROVIDERS;

// An absent id means the default provider. Ids are compared exactly. No match: AI_REQUEST_INVALID.
Result<const AiProvider*> find_ai_provider(std::optional<std::string_view> id);

}  // namespace tavik::local_ai
