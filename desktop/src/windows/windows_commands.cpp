#include "windows/windows_commands.hpp"

#include <memory>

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
      "open_workspace", [&services](CommandContext& context, OpenWorkspaceArgs& a) -> CommandOutcome {
        if (auto opened = open_workspace_window(services, a.source_id, a.panel, a.document_id); !opened) {
          return unexpected(reject_native(opened.error()));
        }
        // The answer waits until the workspace is seen (it stays unseen until its page has drawn what it shows,
        // seconds on a busy machine): the caller shows its request as taken until the window is on the screen.
        const auto window = services.windows.window(kWorkspaceLabel);
        if (window && context.reply != nullptr) {
          auto reply = std::make_shared<PendingReply>(std::move(*context.reply));
          window->when_seen([reply] { reply->answer(std::string("null")); });
        }
        return std::string("null");
      });
}

}  // namespace tavik::windows
