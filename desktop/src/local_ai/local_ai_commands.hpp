#pragma once
// The AI assistant's commands: start_local_ai (checks, key, registration, the run in the background),
// cancel_local_ai, set_ai_key, ai_status and test_ai_provider.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "lib/running_requests.hpp"
#include "lib/runtime.hpp"
#include "local_ai/ai_keys.hpp"
#include "local_ai/model_run.hpp"

namespace tavik::local_ai {

inline constexpr std::size_t kMaxInputBytes = 2'097'152;
inline constexpr std::uint32_t kMinMaxTokens = 512;
inline constexpr std::uint32_t kMaxMaxTokens = 65'536;
inline constexpr std::size_t kMaxModelNameBytes = 128;
inline constexpr std::size_t kModelListLimit = 8'388'608;
inline constexpr std::size_t kMaxListedModels = 1'000;

struct AiServices {
  NativeState& state;
  EventEmitter& events;
  Runtime& runtime;
  OpenCredentialEntry open_entry;  // the system credential store through secret_store_entry
  AiHttpTimeouts timeouts;
};

// Services on the system credential store with the regular time-outs.
std::shared_ptr<AiServices> system_ai_services(NativeState& state, EventEmitter& events, Runtime& runtime);

CommandOutcome start_local_ai(CommandContext& context, AiServices& services);
CommandOutcome cancel_local_ai(CommandContext& context, AiServices& services);
CommandOutcome set_ai_key(CommandContext& context, AiServices& services);
CommandOutcome ai_status(CommandContext& context, AiServices& services);
CommandOutcome test_ai_provider(CommandContext& context, AiServices& services);

// A fixed model of the row, or 1 to 128 bytes: an ASCII letter or digit, then letters, digits and . _ : / + - @.
bool is_valid_model_name(const AiProvider& row, std::string_view model);
AgentMessage new_agent_message(std::string role, std::string content);
// The model names of a models-list answer: deduplicated, checked, at most 1,000.
std::vector<std::string> build_model_list(const AiProvider& row, const Json& answer);

// Wires the five commands in. The services must outlive the dispatcher and every run it starts.
void register_ai_commands(Dispatcher& dispatcher, std::shared_ptr<AiServices> services);

}  // namespace tavik::local_ai
