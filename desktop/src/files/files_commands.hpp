#pragma once
// The file commands: pick_files (the open dialog), read_dropped_files (paths the system delivered in a drop)
// and save_export (the save dialog, the re-check of an original about to be replaced, the atomic write).
// Their bodies run on a blocking worker; the dialogs wait there for the main thread.

#include <functional>
#include <memory>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/native_state.hpp"
#include "tavik/platform/file_dialogs.hpp"
#include "tavik/platform/store_key.hpp"

namespace tavik::files {

inline constexpr std::size_t MAX_EXPORT_BYTES = 67108864;
inline constexpr std::size_t kMaxExportBase64Chars = 89478488;
inline constexpr std::size_t kMaxExportNameBytes = 180;
inline constexpr auto DROP_GRANT_SECONDS = std::chrono::seconds(120);
inline constexpr std::array<std::string_view, 7> EXPORT_EXTENSIONS = {"pdf", "docx", "xlsx", "csv",
                                                                      "md",  "txt",  "json"};

struct FileServices {
  NativeState& state;
  platform::FileDialogs& dialogs;
  // The store key, fetched under the store lock; `create` makes one when the credential store has none.
  std::function<Result<StoreKey>(bool create)> store_key;
};

// Services whose key comes from the system credential store under the state's store lock.
FileServices system_file_services(NativeState& state, platform::FileDialogs& dialogs);

CommandOutcome pick_files(CommandContext& context, FileServices& services);
CommandOutcome read_dropped_files(CommandContext& context, FileServices& services);
CommandOutcome save_export(CommandContext& context, FileServices& services);

// The export name rule; the name's extension when the name passes, EXPORT_NAME or EXPORT_FORMAT otherwise.
Result<std::string> check_export_name(std::string_view name);

// Wires the three commands in. The services must outlive the dispatcher's use of them.
void register_file_commands(Dispatcher& dispatcher, std::shared_ptr<FileServices> services);

}  // namespace tavik::files
