#pragma once
// UTF-8 and the UTF-16 of the Windows API (Windows build only).

#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// Nothing when the input is not valid UTF-8 (or UTF-16: unpaired surrogates).
std::optional<std::wstring> utf16_from_utf8(std::string_view text);
std::optional<std::string> utf8_from_utf16(std::wstring_view text);

// An environment variable read as UTF-16 and converted; nothing when unset, empty or not convertible.
std::optional<std::wstring> environment_variable(const wchar_t* name);

}  // namespace tavik
