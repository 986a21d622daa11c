#pragma once
// Which window may call which command. The capabilities below, made from the windows column of the command
// table (lib/command_table.hpp), add up to the resolved command table; the command channel judges every call
// from a page against it before the dispatcher sees the call.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/result.hpp"

namespace tavik::config {

inline constexpr std::string_view kBarLabel = "bar";
inline constexpr std::string_view kWorkspaceLabel = "workspace";

// The permission set of our own commands; the framework's sets are named "core:event", "core:window", ...
inline constexpr std::string_view kAppPermissionSet = "__app-acl__";

// A permission named within its set ("allow-save-workspace" in "__app-acl__", "allow-listen" in "core:event").
struct PermissionRef {
  std::string set;
  std::string identifier;
};

// A named grant of permissions to windows, for our own pages only (all our capabilities are local).
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<PermissionRef> permissions;
};

// The names of the command table (lib/command_table.hpp), in byte order.
std::span<const std::string_view> app_commands();

// "save_workspace" -> "save-workspace".
std::string hyphen_form(std::string_view command);

// One permission of a set: what it allows or denies.
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

// The permissions of a set this program grants from: our own set holds "allow-" and "deny-" for every command;
// of the framework's sets, the event and window permissions the pages use. Empty for an unknown set.
std::vector<Permission> permission_set(std::string_view set);

// The six capabilities in the order the configuration enables them.
const std::vector<Capability>& capabilities();

// One entry of the resolved table: a command (as the page names it, e.g. "save_workspace" or
// "plugin:window|close") and the window labels it is granted to, for our own pages only.
struct CommandGrant {
  std::string command;
  std::vector<std::string> windows;  // sorted
};

// What the capabilities add up to, ordered by command name (byte order). A capability that names a permission
// its set does not hold is an error (the text names it).
Expected<std::vector<CommandGrant>, std::string> resolve_command_table(std::span<const Capability> capabilities);
// The table of this program (42 commands), resolved once.
const std::vector<CommandGrant>& resolved_command_table();

enum class PageOrigin { Local, Remote };

// "Command <name> not allowed by ACL".
std::string command_not_allowed_text(std::string_view command);

// The check before the dispatcher: success when the table grants the command to a window with exactly this
// label and the page is one of our own; otherwise the refusal text that the calling page receives.
Expected<void, std::string> check_command(std::string_view command, std::string_view window_label,
                                          PageOrigin origin);

}  // namespace tavik::config
