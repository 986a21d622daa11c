// The assembled program's wiring against the command table.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/commands.hpp"
#include "fake_file_dialogs.hpp"
#include "fake_shell_services.hpp"
#include "fake_window_frames.hpp"
#include "fake_window_shapes.hpp"
#include "fake_window_system.hpp"
#include "lib/command_table.hpp"
#include "recording_emitter.hpp"

namespace tavik {
namespace {

// The rows whose areas are not built yet; the dispatcher answers them "not available in this version".
const std::set<std::string_view> kNotYetBuilt = {
};

// Members are initialised in declaration order, and workspace, shell and dispatcher are built from
// members above them, so those must stay above.
struct AssembledProgram {
  platform::FakeWindowSystem windows;
  platform::FakeWindowFrames frames;
  platform::FakeWindowShapes shapes;
  platform::FakeDesktopOpener opener;
  platform::FakeAutostart autostart;
  platform::FakeFileDialogs dialogs;
  widget::WidgetState widget_state;
  window_drop::WindowDropState drops;
  updates::UpdateState update_state;
  NativeState native;
  Launch launch;
  testing::RecordingEmitter events;
  Runtime runtime{[](const std::string&) {}};
  Dispatcher dispatcher{runtime, [](const std::string&) {}};
  // WorkspaceServices holds plain references, so this object works on the very fakes declared
  // above and must not outlive them.
  windows::WorkspaceServices workspace{windows, frames, events};
  shell::ShellServices shell{native, launch, events, "1.1.1", opener, autostart, {}, [] { return false; },
                             [] { return std::optional<std::filesystem::path>(); }, store::system_store_files()};

  AssembledProgram() {
    // Registration runs in the constructor body, once every member exists. The tests below only
    // count bodies and run no command, so stubs suffice: windows come back as nullptr and the
    // store key lookup fails with KEYCHAIN_UNAVAILABLE.
    register_area_commands(
        dispatcher,
        AreaServices{native, events,
                     std::make_shared<widget::BarServices>(
                         widget::BarServices{windows, frames, shapes, widget_state, events, [] { return nullptr; }}),
                     workspace, shell, local_ai::system_ai_services(native, events, runtime),
                     std::make_shared<files::FileServices>(files::FileServices{
                         native, dialogs, [](bool) -> Result<StoreKey> { return fail(errors::KEYCHAIN_UNAVAILABLE); }}),
                     std::make_shared<capture::CaptureServices>(capture::CaptureServices{drops, [] { return nullptr; }, {}}),
                     updates::system_update_services(update_state, native),
                     cloud::system_cloud_services(native, events, runtime)});
  }
};

TEST(AssembledCommands, EveryBuiltRowHasExactlyOneBodyAndTheRestAreTheListedOnes) {
  AssembledProgram program;
  std::set<std::string_view> without_body;
  for (const auto& spec : kCommands) {
    const int offers = program.dispatcher.body_offers(spec.name);
    // EXPECT rather than ASSERT keeps the loop going, so one run reports every row at fault. A row
    // with 2 offers fails here, while one with 0 is collected for the comparison below.
    EXPECT_LE(offers, 1) << spec.name << " has more than one body";
    if (offers == 0) without_body.insert(spec.name);
  }
  // The equality works both ways: a row without a body must be listed, and a listed row that has
  // gained its body must leave the list. While the list is empty, every row needs a body.
  EXPECT_EQ(without_body, kNotYetBuilt);
  for (const auto name : kNotYetBuilt) {
    // A listed name that is no row already breaks the equality above; this check names the cause.
    ASSERT_NE(find_command(name), nullptr) << name << " is listed but is no row of the table";
  }
}

TEST(AssembledCommands, RowsNameOneOfTheAreasOfTheProgram) {
  // A new area has to be added here before its rows pass.
  const std::set<std::string_view> areas = {"shell_commands", "windows", "widget",  "store",  "files",
                                            "local_ai",       "cloud",   "capture", "updates"};
  std::set<std::string_view> names;
  for (const auto& spec : kCommands) {
    EXPECT_TRUE(areas.count(spec.area) == 1) << spec.name << " names area " << spec.area;
    // insert yields false in second when the name is already in the set, so the later of two equal
    // rows fails. The test above looks bodies up by name alone and could not tell such rows apart.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name << " has two rows";
  }
}

}  // namespace
}  // namespace tavik
