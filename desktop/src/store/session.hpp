#pragma once
// The sign-in session of the cloud account, kept in session.enc and bound to the Supabase project it was
// made for: the commands get_session and set_session, and the services configure uses to drop a session
// that no longer fits the configured project.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "store/store_files.hpp"
#include "tavik/error.hpp"
#include "tavik/secret.hpp"

namespace tavik::store {

inline constexpr std::string_view kSessionUpdatedEvent = "tavik:session-updated";
inline constexpr std::size_t kMaxSessionBytes = 32'768;
// "at most 127 arrays or objects nested in one another"
inline constexpr std::size_t kMaxSessionDepth = 127;

// The plaintext of session.enc: {"version":1,"supabaseOrigin":...,"session":...}, written compactly.
struct SessionEnvelope {
  std::uint8_t version = 1;
  std::string supabaseOrigin;
  SecretString session;  // a JSON text kept as a string
};

SecretString write_session_envelope_json(const SessionEnvelope& record);
// The session text only when the record is valid (the object or a three-element array), its version is 1,
// an origin is expected and the stored origin equals it byte for byte; otherwise none. Never fails.
std::optional<SecretString> read_session_envelope(std::string_view text,
                                                  const std::optional<std::string>& expected_origin);
std::optional<SecretString> session_from_file_text(const std::optional<std::string_view>& text,
                                                   const std::optional<std::string>& expected_origin);

// The origin of the configured supabaseUrl, read under the settings lock (poisoned: NATIVE_STATE).
Result<std::optional<std::string>> configured_supabase_origin(NativeState& state);

// Take the store lock themselves; run on a blocking thread.
Result<std::optional<SecretString>> read_session_blocking(NativeState& state,
                                                          const std::optional<std::string>& supabase_url,
                                                          const StoreFiles& files = system_store_files());
Status set_session_blocking(NativeState& state, EventEmitter& emitter, const std::optional<std::string>& session,
                            const std::optional<std::string>& supabase_url, std::string_view window_label,
                            const StoreFiles& files = system_store_files());

// Command bodies. The replies are JSON texts: get_session the stored session as a JSON string or null,
// set_session null.
Result<std::string> get_session(NativeState& state, const std::optional<std::string>& supabase_url,
                                const StoreFiles& files = system_store_files());
Result<std::string> set_session(NativeState& state, EventEmitter& emitter, std::string_view calling_label,
                                const std::optional<std::string>& session,
                                const std::optional<std::string>& supabase_url,
                                const StoreFiles& files = system_store_files());

// The payload {"windowLabel": label} of the store's update events.
std::string window_label_payload(std::string_view label);

}  // namespace tavik::store
