#pragma once
// Server tasks: the task input's rules, the bearer token from the stored sign-in session, start_task (checks,
// registration, the reader in the background) and cancel_task (local stop first, then the server's cancel).

#include <optional>
#include <string>

#include "cloud/cloud_http.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "lib/runtime.hpp"
#include "store/store_files.hpp"
#include "tavik/json.hpp"
#include "tavik/secret.hpp"

namespace tavik::cloud {

inline constexpr std::size_t MAX_TASK_PROMPT_BYTES = 32'000;
inline constexpr std::size_t MAX_TASK_CONTEXT_ITEMS = 12;
inline constexpr std::size_t MAX_TASK_CONTEXT_CHARS = 100'000;
inline constexpr std::size_t MAX_TASK_BODY_BYTES = 2'097'152;
inline constexpr std::size_t MAX_ACCESS_TOKEN_BYTES = 8'191;

// What the cloud commands work with; all of it lives as long as the dispatcher.
struct CloudServices {
  NativeState& state;
  EventEmitter& events;
  Runtime& runtime;
  store::StoreFiles files;  // where the sign-in session is read from
  CloudTimeouts timeouts;
};

// The checked request id of a task input: TASK_INVALID for a value that is not a task input (an object with
// the four keys, or an array of the four values, of the right types), TASK_LIMIT for a rule it breaks.
Result<std::string> check_task_input(const json::Json& request);

// The access token of the stored session for the copy's Supabase address.
Result<SecretString> session_bearer_token(CloudServices& services, const NativeSettings& settings);

// Replies the request id as a JSON text; the task then reports through tavik:task-event.
Result<std::string> start_task(CloudServices& services, const json::Json& request,
                               const std::optional<std::string>& resume_after,
                               const std::optional<std::string>& expected_origin);
// Replies null.
Result<std::string> cancel_task(CloudServices& services, const std::string& request_id,
                                const std::optional<std::string>& task_id);

}  // namespace tavik::cloud
