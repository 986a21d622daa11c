#include <gtest/gtest.h>

#include "tavik/base64.hpp"

namespace tavik {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, RoundTripsTheRfcVectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
    const auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalPaddedForm) {
  for (const std::string_view bad : {
           "Zg",        // padding missing
           "Zg=",       // padding short
           "Zh==",      // non-zero trailing bits
           "Zm9=",      // non-zero trailing bits
           "Zm9v\n",    // white space
           "Zm-v",      // URL-safe alphabet
           "Zm9v====",  // extra padding
           "Z===",      // impossible length
           "=Zm9",      // padding first
           "\x80g==",   // a byte outside ASCII (libsodium reads it as '/')
           "Zm9\xf6",   // the same in the last place
       }) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

TEST(Base64, AppendKeepsWhatIsAlreadyInTheBuffer) {
  std::string out = "\"";
  base64_encode_append(bytes_of("foob"), out);
  EXPECT_EQ(out, "\"Zm9vYg==");
  EXPECT_EQ(base64_encoded_size(4), 8u);
}

}  // namespace
}  // namespace tavik
