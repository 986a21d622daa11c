/*
 * Carries out the shell commands of the pages: storing settings, reporting capabilities and
 * program facts, passing on the avatar's state, switching autostart, and opening web addresses or
 * the log folder. register_shell_commands binds each command name to a function that works on the
 * shared ShellServices and answers with JSON text or an error. configure is the one with several
 * stages: it checks the record, applies and stores it under the settings lock, then lets
 * check_session_origin drop a stored session that does not fit the configured origin. That second
 * step takes the store lock by itself, after the settings lock is released.
 */
#include "shell_commands/shell_commands.hpp"

#include <array>
#include <system_error>

#include "files/files_commands.hpp"
#include "files/file_origin.hpp"
#include "shell_commands/settings.hpp"
#include "store/address_rule.hpp"
#include "store/session.hpp"
#include "tavik/url.hpp"
#include "store/workspace.hpp"
#include "tavik/json.hpp"
#include "tavik/language.hpp"
#include "tavik/paths.hpp"
#include "windows/desktop_reach.hpp"

namespace tavik::shell {
namespace {

constexpr std::array<std::string_view, 10> kAvatarStates = {
    "idle", "hover", "receivingContext", "reading", "thinking", "writing", "success", "needsAttention", "error",
    "sleeping"};
// The length of "receivingContext", the longest name above. A longer name added to the list needs
// a larger value here, or report_avatar_state refuses it unseen.
constexpr std::size_t kLongestAvatarState = 16;

// Why capture is not offered: no capturer is assembled, or the system cannot capture windows.
constexpr std::string_view kCaptureMissing = "Die Aufnahme von Fenstern ist in dieser Version nicht verfügbar.";

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

// The JSON text with which a command answers when it succeeds and has no value to give.
const std::string kNull = "null";

// A surface whose function is not set is skipped, so configure also works where no window title or
// tray exists.
void retext_surfaces(const ConfigureSurfaces& surfaces, bool english) {
  if (surfaces.set_workspace_title) surfaces.set_workspace_title(workspace_title(english));
  if (surfaces.set_tray_items) surfaces.set_tray_items(windows::tray_menu_items(english));
}

// A control character (C0, DEL or C1), or a space.
bool has_control_or_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the test
    // against 0x20 would refuse every non-ASCII letter.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      // U+0085, written C2 85, is refused; the sign U+00A9, written C2 A9, passes because its
      // second byte lies above 9F.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Joins the two error forms: a native error goes through reject_native to become the command's
// refusal, and a success hands its text on unchanged.
template <class T>
CommandOutcome outcome(Result<T> result) {
  if (!result) return unexpected(reject_native(result.error()));
  return std::move(result).value();
}

}  // namespace

std::string workspace_title(bool english) { return english ? "Tavik — Workspace" : "Tavik — Arbeitsbereich"; }

// The addresses, the key and the shortcut's syntax are all checked before the lock is taken, so a
// record that fails one of them changes neither the stored settings nor the registered shortcut.
Result<std::string> configure(ShellServices& services, std::string_view window_label, const NativeSettings& settings) {
  // The language first: the re-texted surfaces stay even when a later check refuses the record.
  if (set_language_from_locale(settings.locale)) retext_surfaces(services.surfaces, use_english());

  if (auto checked = store::check_public_https_url(settings.apiUrl); !checked) return unexpected(checked.error());
  if (auto checked = store::check_public_https_url(settings.supabaseUrl); !checked) {
    return unexpected(checked.error());
  }
  if (auto checked = check_public_key(settings.supabaseAnonKey); !checked) return unexpected(checked.error());
  if (!windows::parse_shortcut(settings.shortcut)) return fail(errors::SHORTCUT_INVALID);

  // A shortcut that cannot be registered (another program holds it) does not hold back the other settings:
  // they are stored and applied, the shortcut in effect stays the stored one, and the refusal is the answer.
  Status shortcut_changed;
  {
    auto stored = services.native.settings.lock();
    if (!stored) return unexpected(std::move(stored).error());
    const ConfigureSurfaces& s = services.surfaces;
    // Equal text is not enough: a stored shortcut that is not registered at the moment is tried
    // again. Without a function to ask, the shortcut counts as changed.
    const bool unchanged = settings.shortcut == (*stored)->shortcut && s.shortcut_registered &&
                           s.shortcut_registered(settings.shortcut);
    if (!unchanged && s.change_shortcut) shortcut_changed = s.change_shortcut(settings.shortcut);
    if (s.set_bar_always_on_top) {
      // Only an answer that holds false refuses the record; an answer without a value lets it
      // through.
      if (auto set = s.set_bar_always_on_top(settings.alwaysOnTop); set && !*set) return fail(errors::WINDOW_ACTION);
    }
    // Copied before the assignment below overwrites the old shortcut. With A stored and B
    // requested but refused, the record is stored with B's other settings and A is put back as its
    // shortcut.
    const std::string in_effect = shortcut_changed ? settings.shortcut : (*stored)->shortcut;
    **stored = settings;
    (*stored)->shortcut = in_effect;
  }

  // Runs even when the shortcut was refused, since the new Supabase address is stored by then
  // either way. If both steps fail, the shortcut's error is the one reported.
  auto checked = check_session_origin(services, window_label);
  if (!shortcut_changed) return unexpected(shortcut_changed.error());
  if (!checked) return unexpected(checked.error());
  return kNull;
}

// Keeps the stored session only if its envelope can be read for the configured origin; otherwise
// the file is deleted and all windows are told. The store lock covers reading, comparing and
// deleting, so other holders of that lock cannot change the file between these steps.
Status check_session_origin(ShellServices& services, std::string_view window_label) {
  {
    auto lock = services.native.store_lock.lock();
    if (!lock) return unexpected(std::move(lock).error());
    auto expected = store::configured_supabase_origin(services.native);
    if (!expected) return unexpected(std::move(expected).error());
    auto plaintext = store::read_store_plaintext(store::kSessionFile, services.store_files);
    if (!plaintext) return unexpected(std::move(plaintext).error());
    // With no session stored there is nothing to compare, and no event goes out.
    if (!*plaintext) return {};
    const auto& bytes = **plaintext;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (store::read_session_envelope(text, *expected)) return {};
    if (auto deleted = store::delete_session_file(services.store_files); !deleted) return deleted;
  }
  // Sent after the block above has released the store lock, so the lock is not held while the
  // windows are notified. The deletion stands even when sending fails.
  if (!services.events.emit_to_all_windows(store::kSessionUpdatedEvent, store::window_label_payload(window_label))) {
    return fail(errors::NATIVE_STATE);
  }
  return {};
}

Result<std::string> native_capabilities(ShellServices& services) {
  std::optional<std::string> bridge_error;
  {
    // The text is copied out and the lock released at the end of this block, so it is not held
    // during the capture and autostart queries.
    auto guard = services.native.bridge_error.lock();
    if (!guard) return unexpected(std::move(guard).error());
    bridge_error = **guard;
  }
  const bool capture = services.capture_available && services.capture_available();
  // A query that yields no value is shown as switched off and does not fail the whole answer.
  const bool autostart = services.autostart.is_enabled().value_or(false);

  json::Writer w;
  w.begin_object();
  w.key("autostart").boolean(autostart);
  w.key("bar").begin_object();
  w.key("focusable").boolean(true);
  w.key("height").number(220.0);
  w.key("kind").string("avatar-widget");
  w.key("nativeHitRegions").boolean(true);
  w.key("pointerArea").string("validated-avatar-and-tool-regions");
  w.key("width").number(320.0);
  w.end_object();
  // Follows from the bridge error alone: true goes with a null browserError, false with the
  // error's text.
  w.key("browser").boolean(!bridge_error.has_value());
  w.key("browserError");
  if (bridge_error) {
    w.string(*bridge_error);
  } else {
    w.null();
  }
  w.key("capture").begin_object();
  w.key("adapter").string("X11 Composite");
  w.key("available").boolean(capture);
  w.key("error");
  if (capture) {
    w.null();
  } else {
    w.string(kCaptureMissing);
  }
  w.key("permission").string("system-picker");
  w.key("snapshotOnly").boolean(true);
  w.key("structuredText").boolean(false);
  w.end_object();
  w.key("files").boolean(true);
  // Taken from the constants of the file and workspace code, so a changed limit reaches the pages
  // without an edit here.
  w.key("limits").begin_object();
  w.key("maxExportBytes").unsigned_integer(files::MAX_EXPORT_BYTES);
  w.key("maxImportBytes").unsigned_integer(files::MAX_IMPORT_BYTES);
  w.key("maxWorkspaceBytes").unsigned_integer(store::kMaxWorkspaceBytes);
  w.end_object();
  w.key("nativeDragDrop").boolean(true);
  w.key("platform").string("linux");
  w.key("secureStorage").boolean(true);
  w.key("transparencyReason").string("X11 compositing with an RGBA visual and a transparent WebKitGTK view.");
  w.key("transparentBar").boolean(true);
  w.key("widgetWindowDrop").boolean(true);
  w.key("windows").begin_array().string("bar").string("workspace").end_array();
  w.end_object();
  return w.take();
}

std::string serialize_avatar_state(std::string_view state) {
  json::Writer w;
  w.begin_object().key("state").string(state).end_object();
  return w.take();
}

Result<std::string> report_avatar_state(ShellServices& services, std::string_view window_label, std::string_view state) {
  // Only the workspace window may report a state; the bar is the receiver of the event sent below.
  if (window_label != kWorkspaceLabel) return fail(errors::AVATAR_STATE_DENIED);
  bool known = false;
  // Overlong text skips the comparisons and stays unknown. Names must match exactly, including
  // case: "needsAttention" passes, "needsattention" does not.
  if (state.size() <= kLongestAvatarState) {
    for (const auto name : kAvatarStates) known = known || name == state;
  }
  if (!known) return fail(errors::AVATAR_STATE_INVALID);
  if (!services.events.emit_to_window(kBarLabel, kAvatarStateEvent, serialize_avatar_state(state))) {
    return fail(errors::AVATAR_STATE_FAILED);
  }
  return kNull;
}

std::string app_info(const ShellServices& services) {
  json::Writer w;
  w.begin_object();
  w.key("version").string(services.version);
  w.key("os").string("linux");
  w.key("arch").string(kArch);
  w.key("locale").string(use_english() ? "en" : "de");
  w.key("autostarted").boolean(services.launch.autostarted);
  w.end_object();
  return w.take();
}

Result<std::string> set_autostart(ShellServices& services, bool enabled) {
  const bool done = enabled ? services.autostart.enable() : services.autostart.disable();
  if (!done) return fail(errors::AUTOSTART_FAILED);
  return kNull;
}

Status check_external_url(std::string_view url) {
  // The text itself is what the browser gets, so it is checked as it stands: the parser's trimming and
  // removal of tabs and line feeds must not make an address pass that differs from the one opened.
  if (url.size() > kMaxExternalUrlBytes || has_control_or_space(url)) return fail(errors::HTTPS_REQUIRED);
  auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != "https" || !parsed->username.empty() || !parsed->password.empty()) {
    return fail(errors::HTTPS_REQUIRED);
  }
  return {};
}

Result<std::string> open_external(ShellServices& services, std::string_view url) {
  if (auto checked = check_external_url(url); !checked) return unexpected(checked.error());
  if (!services.opener.open_uri(std::string(url))) return fail(errors::BROWSER_OPEN);
  return kNull;
}

Result<std::string> open_log_folder(ShellServices& services, std::string_view window_label) {
  if (window_label != kWorkspaceLabel) return fail(errors::LOG_FOLDER_DENIED);
  const auto folder = services.log_folder ? services.log_folder() : std::nullopt;
  // A relative path would depend on the working directory of the process, so it counts as no
  // folder at all.
  if (!folder || !folder->is_absolute()) return fail(errors::LOG_FOLDER_UNAVAILABLE);
  if (!ensure_private_folder(*folder)) return fail(errors::LOG_FOLDER_UNAVAILABLE);
  std::error_code ec;
  // The error_code form reports a failed look-up as a value instead of throwing, and such a
  // failure is answered like a path that is not a directory.
  if (!std::filesystem::is_directory(*folder, ec) || ec) return fail(errors::LOG_FOLDER_OPEN_FAILED);
  if (!services.opener.open_folder(folder->string())) return fail(errors::LOG_FOLDER_OPEN_FAILED);
  return kNull;
}

namespace {

// Each argument struct pairs a JSON key with the member it fills. The settings stay a JSON value
// here, because read_native_settings does the typed reading and words its own errors.
struct ConfigureArgs {
  RecordArg settings;
  static constexpr auto fields() { return std::tuple{Arg{"settings", &ConfigureArgs::settings}}; }
};
struct ReportAvatarStateArgs {
  std::string state;
  static constexpr auto fields() { return std::tuple{Arg{"state", &ReportAvatarStateArgs::state}}; }
};
struct SetAutostartArgs {
  bool enabled = false;
  static constexpr auto fields() { return std::tuple{Arg{"enabled", &SetAutostartArgs::enabled}}; }
};
struct OpenExternalArgs {
  std::string url;
  static constexpr auto fields() { return std::tuple{Arg{"url", &OpenExternalArgs::url}}; }
};

}  // namespace

// The handlers keep a reference to services, which must therefore outlive the dispatcher's last
// call. Window labels come from the command context, not from the arguments a page sends.
void register_shell_commands(Dispatcher& dispatcher, ShellServices& services) {
  dispatcher.register_command<ConfigureArgs>(
      "configure", [&services](CommandContext& c, ConfigureArgs& a) -> CommandOutcome {
        auto settings = read_native_settings(*a.settings.value);
        // A record that cannot be read becomes an error of the argument "settings" carrying the
        // reader's reason; errors from configure itself go through outcome instead.
        if (!settings) return unexpected(c.args.error("settings", settings.error()));
        return outcome(configure(services, c.window_label, *settings));
      });
  dispatcher.register_body("native_capabilities",
                           [&services](CommandContext&) { return outcome(native_capabilities(services)); });
  dispatcher.register_command<ReportAvatarStateArgs>(
      "report_avatar_state", [&services](CommandContext& c, ReportAvatarStateArgs& a) {
        return outcome(report_avatar_state(services, c.window_label, a.state));
      });
  dispatcher.register_body("app_info", [&services](CommandContext&) -> CommandOutcome { return app_info(services); });
  dispatcher.register_command<SetAutostartArgs>("set_autostart", [&services](CommandContext&, SetAutostartArgs& a) {
    return outcome(set_autostart(services, a.enabled));
  });
  dispatcher.register_command<OpenExternalArgs>("open_external", [&services](CommandContext&, OpenExternalArgs& a) {
    return outcome(open_external(services, a.url));
  });
  dispatcher.register_body("open_log_folder",
                           [&services](CommandContext& c) { return outcome(open_log_folder(services, c.window_label)); });
}

}  // namespace tavik::shell
