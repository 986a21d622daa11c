#pragma once
// The workspace draft in workspace.enc, shared by both windows with optimistic concurrency: every stored text
// has a revision (the SHA-256 of the text), and a save names the revision it was based on.

#include <optional>
#include <string>
#include <string_view>

#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "store/store_files.hpp"
#include "tavik/error.hpp"

namespace tavik::store {

inline constexpr std::string_view kWorkspaceUpdatedEvent = "tavik:workspace-updated";
inline constexpr std::size_t kMaxWorkspaceBytes = 67'108'864;

// 64 lower-case hexadecimal characters of the SHA-256 of the text.
std::string workspace_revision(std::string_view text);

// Take the store lock themselves; run on a blocking thread. load gives the stored draft or none; save gives
// the revision of the stored draft.
Result<std::optional<std::string>> load_workspace_blocking(NativeState& state,
                                                           const StoreFiles& files = system_store_files());
Result<std::string> save_workspace_blocking(NativeState& state, EventEmitter& emitter, std::string_view data,
                                            const std::optional<std::string>& expected_hash,
                                            std::string_view window_label,
                                            const StoreFiles& files = system_store_files());

// Command bodies; the replies are JSON texts: load_workspace the draft as a JSON string or null,
// save_workspace the revision as a JSON string.
Result<std::string> load_workspace(NativeState& state, const StoreFiles& files = system_store_files());
Result<std::string> save_workspace(NativeState& state, EventEmitter& emitter, std::string_view calling_label,
                                   std::string_view data, const std::optional<std::string>& expected_hash,
                                   const StoreFiles& files = system_store_files());

}  // namespace tavik::store
