#include "windows/windows_commands.hpp"

namespace tavik::windows {
namespace {

struct OpenWorkspaceArgs {
  std::optional<std::string> source_id;
  std::optional<std::string> panel;
  std::optional<std::string> document_id;
  static constexpr auto fields() {
    return std::tuple{Arg{"sourceId", &OpenWorkspaceArgs::source_id}, Arg{"panel", &OpenWorkspaceArgs::panel},
                      Arg{"documentId", &OpenWorkspaceArgs::document_id}};
  }
};

}  // namespace

void register_windows_commands(Dispatcher& dispatcher, WorkspaceServices& services) {
  dispatcher.register_command<OpenWorkspaceArgs>(
      "open_workspace", [&services](CommandContext&, OpenWorkspaceArgs& a) -> CommandOutcome {
        if (auto opened = open_workspace_window(services, a.source_id, a.panel, a.document_id); !opened) {
          return unexpected(reject_native(opened.error()));
        }
        return std::string("null");
      });
}

}  // namespace tavik::windows
