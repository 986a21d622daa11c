#pragma once
// The settings the web user interface sends with configure; kept in memory only.

#include <cstdint>
#include <string>

namespace tavik {

struct NativeSettings {
  bool alwaysOnTop = true;
  std::string apiUrl;
  std::string supabaseUrl;
  std::string supabaseAnonKey;
  std::string shortcut = "CommandOrControl+Shift+D";
  std::int64_t localRetentionDays = 0;  // 0, 7, 30 or 90
  std::string locale;
};

}  // namespace tavik
