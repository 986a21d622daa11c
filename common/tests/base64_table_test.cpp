// The generated table of Base64 answers (base64_cases.inc, made from the Linux build's libsodium codec):
// on Linux it shows the table is still libsodium's, on Windows that the system-independent codec agrees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/base64.hpp"

namespace tavik {
namespace {

#include "base64_cases.inc"

// Takes lower-case digits: "4a" gives 4 * 16 + 10 = 74. An odd digit at the end is dropped,
// because the loop needs a full pair.
std::string unhex(std::string_view hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  return out;
}

std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  const std::string raw = unhex(hex);
  return {raw.begin(), raw.end()};
}

TEST(Base64Table, EncodingsMatchTheTable) {
  for (const auto& c : kEncodeCases) {
    EXPECT_EQ(base64_encode(hex_bytes(c.bytes_hex)), c.text) << c.bytes_hex;
    // The x stands for text already in the buffer. Cutting one character off afterwards leaves
    // what the call appended, which has to equal the result of base64_encode.
    std::string appended = "x";
    base64_encode_append(hex_bytes(c.bytes_hex), appended);
    EXPECT_EQ(appended.substr(1), c.text);
  }
}

TEST(Base64Table, DecodingsAcceptAndRefuseAsTheTableSays) {
  for (const auto& c : kEncodeCases) {
    const auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(*decoded, hex_bytes(c.bytes_hex));
  }
  for (const auto& c : kDecodeCases) {
    const std::string text = unhex(c.text_hex);
    const auto decoded = base64_decode(text);
    // Both decoders have to agree with the table on refusal as well as on contents. The check
    // stops the test on a mismatch, because reading an empty optional below would be undefined.
    ASSERT_EQ(decoded.has_value(), c.valid) << "text (hex) " << c.text_hex;
    const auto secret = base64_decode_secret(text);
    ASSERT_EQ(secret.has_value(), c.valid) << "text (hex) " << c.text_hex;
    if (c.valid) {
      EXPECT_EQ(*decoded, hex_bytes(c.bytes_hex)) << c.text_hex;
      EXPECT_EQ(std::vector<std::uint8_t>(secret->begin(), secret->end()), hex_bytes(c.bytes_hex)) << c.text_hex;
    }
  }
}

}  // namespace
}  // namespace tavik
