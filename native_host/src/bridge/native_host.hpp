#pragma once
// tavik_native_host: the browser starts it for one native message from the extension. It reads one
// BrowserCapture from standard input, checks it, forwards it over the loopback bridge to the running tavik
// and writes one reply for the extension to standard output.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/native_message.hpp"
#include "tavik/error.hpp"
#include "tavik/platform/credential_store.hpp"

namespace tavik::host {

inline constexpr std::size_t kHostMaxReplyBytes = 1'048'576;
inline constexpr int kHostConnectTimeoutSeconds = 3;

// What one run of the host works with; the program fills it from its process, tests with their own.
struct HostEnvironment {
  std::vector<std::string> arguments;  // after the program name; the first is the caller's origin
  int input = 0;                       // NativeMessage in
  int output = 1;                      // NativeMessage out
  std::optional<std::filesystem::path> data_folder;  // where native-bridge.json lies; none: not resolvable
  // The credential store holding the bridge key; null: the system's default store.
  std::shared_ptr<platform::CredentialStore> credentials;
};

// The reply JSON for an outcome: {"ok":true}, or {"error":{"code":..,"message":..},"ok":false}.
std::string host_reply_json(const Status& outcome);

// Success only when the capture was delivered and the success reply written. A failure before the message
// was read writes nothing; a later failure has written its error reply when this returns.
Status run_host(const HostEnvironment& environment);

// The program: exit code 0 for a delivered capture, 1 otherwise.
int host_main(int argc, char** argv);

}  // namespace tavik::host
