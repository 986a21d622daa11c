#pragma once
// The program's identifier: it names the credential service and the data, state and cache folders.

#include <string_view>

namespace tavik {

inline constexpr std::string_view kAppIdentifier = "com.tavik.desktop";

}  // namespace tavik
