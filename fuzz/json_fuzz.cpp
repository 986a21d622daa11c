// JSON from outside. On text that nlohmann-json accepts without repeated keys and within the depth cap, the
// strict reader accepts it with the same value, and it accepts nothing else; the workspace file's one-pass
// scanner agrees with the strict reader (repeated keys allowed) on which texts are JSON.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "store/text_checks.hpp"
#include "tavik/json.hpp"

using tavik::json::Json;

namespace {

// A SAX pass over nlohmann's own parser that notes repeated keys and the deepest nesting, building nothing.
class Survey : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) duplicate = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool duplicate = false;
  std::size_t deepest = 0;

 private:
  bool open(bool) {
    keys_.emplace_back();
    if (keys_.size() > deepest) deepest = keys_.size();
    return true;
  }
  bool close() {
    keys_.pop_back();
    return true;
  }
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kCap = tavik::json::kDefaultMaxDepth;

  const auto strict = tavik::json::parse(text);
  Survey survey;
  // nlohmann's reader stops at a NUL byte and takes what came before; a NUL is never part of JSON text.
  const bool reference_ok = text.find('\0') == std::string_view::npos &&
                            Json::sax_parse(text.begin(), text.end(), &survey, nlohmann::detail::input_format_t::json,
                                            true);
  const bool reference_in_scope = reference_ok && !survey.duplicate && survey.deepest <= kCap;
  TAVIK_FUZZ_CHECK(strict.ok() == reference_in_scope);
  if (strict.ok()) {
    const Json reference = Json::parse(text.begin(), text.end());
    TAVIK_FUZZ_CHECK(*strict == reference);
    // What the writer side produces is read back as the same value.
    const auto again = tavik::json::parse(strict->dump());
    TAVIK_FUZZ_CHECK(again.ok() && *again == *strict);
  }

  const tavik::json::ParseOptions keep_repeats{.max_depth = kCap, .reject_duplicate_keys = false};
  const auto lenient = tavik::json::parse(text, keep_repeats);
  const bool lenient_ok = lenient.ok();
  // Two texts are JSON to the scanner but hold values the reader cannot: a number beyond the range of a
  // double, and an escaped surrogate without its pair (the page's JSON.stringify writes those for lone
  // surrogates in its strings, so the workspace file must take them).
  const bool value_beyond_reader = !lenient_ok && (lenient.error().find("number overflow") != std::string::npos ||
                                                   lenient.error().find("surrogate") != std::string::npos);
  if (!value_beyond_reader) TAVIK_FUZZ_CHECK(tavik::store::is_well_formed_json(text, kCap) == lenient_ok);
  // Without a cap the scanner takes any depth: what it refuses with the cap is refused for depth alone.
  if (!lenient_ok && reference_ok) TAVIK_FUZZ_CHECK(tavik::store::is_well_formed_json(text));
  return 0;
}
