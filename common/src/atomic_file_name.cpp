// The temporary names of write_file_atomically, the same on every system.
#include "tavik/atomic_file.hpp"

namespace tavik {

bool is_atomic_temporary_name(std::string_view name) {
  constexpr std::string_view kPrefix = ".tavik-", kSuffix = ".tmp";
  // 7 + 36 + 4 = 47 characters exactly; checking this first keeps the substr offsets and the
  // subtraction below in range.
  if (name.size() != kPrefix.size() + 36 + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view uuid = name.substr(kPrefix.size(), 36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    // Hyphen places of the 8-4-4-4-12 form. Upper-case digits are refused, as to_string writes
    // lower case.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace tavik
