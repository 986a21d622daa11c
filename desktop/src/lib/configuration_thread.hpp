#pragma once
// The built-in configuration is made once at start, on a thread with a large stack.

#include <cstddef>
#include <functional>
#include <string>

namespace tavik {

// What the built-in configuration gives the application.
struct AppContext {
  std::string version;
};

inline constexpr std::size_t kConfigurationStackBytes = 8u << 20;  // 8 MiB

// Runs `generate` on a new thread with an 8 MiB stack and waits for it. A panic there has been reported on
// that thread by the panic hook; then one line goes to standard error and the process ends with exit code
// 101. When no thread can be started, this panics on the calling thread.
AppContext build_configuration(const std::function<AppContext()>& generate);

}  // namespace tavik
