// The update service's release description and the versions it names. A description that reads, written
// again as JSON, reads as the same release, and its version is a semantic version. A version that reads,
// written in its plain form, reads as the same version of the same precedence; precedence is a total order
// (no version above itself, a above b exactly when b is below a, and no cycle among three). A release date
// shown once is shown the same way again; release notes are shortened to a prefix of whole characters.
//
// Input: the description; its first three lines are also read as versions, the first one as a date.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "tavik/json.hpp"
#include "tavik/utf8.hpp"
#include "updates/semver.hpp"
#include "updates/update_actions.hpp"
#include "updates/updater.hpp"

using namespace tavik::updates;

namespace {

std::string plain_form(const Version& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + v.pre_release[i];
  return text;
}

bool same_version(const Version& a, const Version& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre_release == b.pre_release;
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

void check_versions(std::string_view text) {
  std::vector<Version> versions;
  for (int line = 0; line < 3 && !text.empty(); ++line) {
    const auto end = text.find('\n');
    if (auto v = parse_version(text.substr(0, end))) {
      const auto again = parse_version(plain_form(*v));
      TAVIK_FUZZ_CHECK(again && same_version(*again, *v) && compare_versions(*again, *v) == 0);
      versions.push_back(std::move(*v));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      TAVIK_FUZZ_CHECK(sign(compare_versions(a, b)) == -sign(compare_versions(b, a)));
      TAVIK_FUZZ_CHECK((compare_versions(a, b) == 0) == same_version(a, b));
      for (const auto& c : versions) {
        if (compare_versions(a, b) <= 0 && compare_versions(b, c) <= 0) TAVIK_FUZZ_CHECK(compare_versions(a, c) <= 0);
      }
    }
  }
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) (void)tavik::decode_utf8(text, at);
  return count;
}

// A date shown once is shown the same way again.
void check_date(const std::optional<std::string>& date) {
  const auto shown = format_release_date(date);
  if (shown) TAVIK_FUZZ_CHECK(format_release_date(shown) == shown);
}

std::string written(const Release& r) {
  tavik::json::Writer out;
  out.begin_object().key("version").string(r.version).key("url").string(r.url).key("signature").string(r.signature);
  if (r.notes) out.key("notes").string(*r.notes);
  if (r.date) out.key("date").string(*r.date);
  out.end_object();
  return out.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_versions(text);
  check_date(std::string(text.substr(0, text.find('\n'))));

  const auto release = read_release_description(text);
  if (!release) return 0;
  TAVIK_FUZZ_CHECK(parse_version(release->version).has_value());
  const auto again = read_release_description(written(*release));
  TAVIK_FUZZ_CHECK(again && again->version == release->version && again->url == release->url &&
                   again->signature == release->signature && again->notes == release->notes &&
                   again->date == release->date);
  check_date(release->date);
  if (const auto notes = truncate_release_notes(release->notes)) {
    TAVIK_FUZZ_CHECK(release->notes->starts_with(*notes) && tavik::is_valid_utf8(*notes));
    TAVIK_FUZZ_CHECK(characters(*notes) <= kMaxReleaseNotesChars);
  }
  return 0;
}
