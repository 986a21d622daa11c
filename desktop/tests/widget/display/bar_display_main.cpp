// The bar on the real window system, for the display test: the GTK bar window with a transparent page,
// its input shape, layout and hover poll exactly as set-up makes them. Events are printed to standard
// output ("event NAME PAYLOAD"); lines on standard input drive the bar's commands on the main thread:
//   expand true|false       set_bar_expanded
//   regions JSON-ARRAY      set_widget_hit_regions (from a worker thread, as the runtime runs it)
//   activate                activate_bar
// Each command answers with "reply ok JSON" or "reply error JSON".

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "lib/events.hpp"
#include "lib/fatal_errors.hpp"
#include "app/setup.hpp"
#include "tavik/platform/window_frame.hpp"
#include "tavik/platform/window_shape.hpp"
#include "tavik/platform/windowing.hpp"
#include "widget/bar_activation.hpp"

namespace {

std::mutex g_out;

void say(const std::string& line) {
  std::lock_guard<std::mutex> l(g_out);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class PrintingEmitter final : public tavik::EventEmitter {
 public:
  tavik::Status emit_to_window(std::string_view label, std::string_view event, std::string payload) override {
    say("event " + std::string(event) + " " + payload + " to " + std::string(label));
    return {};
  }
  tavik::Status emit_to_all_windows(std::string_view event, std::string payload) override {
    return emit_to_window("*", event, std::move(payload));
  }
};

void reply(const tavik::CommandOutcome& outcome) {
  say(outcome ? "reply ok " + *outcome : "reply error " + outcome.error().json);
}

}  // namespace

int main() {
  using namespace tavik;
  auto windows = platform::make_gtk_window_system();
  if (auto error = windows->initialise()) {
    std::fprintf(stderr, "no display: %s\n", error->c_str());
    return 2;
  }
  windows->set_asset_server([](std::string_view) {
    static const auto page = std::make_shared<const std::string>(
        "<!doctype html><html><body style='margin:0;background:transparent'>"
        "<div style='margin:0 auto;width:216px;height:28px;background:#345'></div></body></html>");
    return platform::AssetAnswer{200, "text/html", {}, page};
  });
  windows->set_navigation_rule([](std::string_view url) { return url.starts_with("tavik:"); });

  auto frames = platform::make_gtk_window_frames();
  auto shapes = platform::make_gtk_window_shapes();
  widget::WidgetState state;
  PrintingEmitter events;
  auto services = std::make_shared<widget::BarServices>(
      widget::BarServices{*windows, *frames, *shapes, state, events, platform::make_x11_hover_probe});
  widget::BarServices& s = *services;

  // Reads the commands until "quit" or the end of standard input; joined before the bar's state goes.
  std::thread reader;
  const int code = windows->run_event_loop([&] {
    auto bar = windows->create_window(bar_window_options(false));
    if (!bar.window) {
      say("failed " + bar.error);
      windows->exit(1);
      return;
    }
    // The set-up steps of the bar, in set-up's order.
    const auto applied = widget::apply_hit_regions(s, *bar.window, std::nullopt);
    const auto started = widget::start_hover_poll(s);
    const auto first = widget::layout_bar_window(s, true);
    const bool shown = bar.window->show();
    const auto second = first ? widget::layout_bar_window(s, !*first) : first;
    if (!applied || !started || !first || !shown || !second) {
      say("failed set-up of the bar");
      windows->exit(1);
      return;
    }
    say("ready");
    reader = std::thread([&] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.rfind("expand ", 0) == 0) {
          const bool expanded = line.substr(7) == "true";
          windows->run_and_wait([&] {
            const auto st = widget::apply_bar_expanded(s, expanded);
            reply(st ? CommandOutcome(std::string("null")) : unexpected(reject_native(st.error())));
          }, std::chrono::seconds(5));
        } else if (line.rfind("regions ", 0) == 0) {
          json::Json args = json::Json::object();
          args["regions"] = *json::parse(line.substr(8));
          CommandArgs command_args("set_widget_hit_regions", args);
          CommandContext context{"set_widget_hit_regions", "bar", command_args};
          reply(widget::set_widget_hit_regions(context, s));
        } else if (line == "activate") {
          windows->run_and_wait([&] {
            const auto st = widget::activate_bar_window(s);
            reply(st ? CommandOutcome(std::string("null")) : unexpected(reject_native(st.error())));
          }, std::chrono::seconds(5));
        } else if (line == "quit") {
          break;
        }
      }
      windows->exit(0);
    });
  });
  // The program ends as the real one does: the hover poll is told to stop, the reader (which asked for the end)
  // is joined, and the process ends without running destructors, after the sanitizers' leak check. Returning
  // from main would destroy the emitter while the detached hover poll may still be emitting into it.
  state.hover_stop->store(true);
  if (reader.joinable()) reader.join();
  tavik::exit_process(code);
}
