#pragma once
// The first steps of a start, before any window exists.

#include <span>
#include <string>
#include <string_view>

namespace tavik {

// The web-view and secret-store variables a start removes from the environment, in this order.
inline constexpr std::string_view kClearedEnvironment[] = {
    "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
    // The web view's remote inspector would open the pages to other programs.
    "WEBKIT_INSPECTOR_SERVER",
    "WEBKIT_INSPECTOR_HTTP_SERVER",
    // libsecret's file backend would keep keys in a plain file.
    "SECRET_BACKEND",
    "SECRET_FILE_TEST_PATH",
    "SECRET_FILE_TEST_PASSWORD",
};

// Removes the variables above; one that is not set stays unset. False when the environment refused.
bool clear_webview_environment();

// True when an argument after the program path is exactly "--autostart".
bool autostart_requested(std::span<const std::string> arguments);

}  // namespace tavik
