#pragma once
// Padded standard Base64 (RFC 4648 section 4). Decoding accepts only the canonical form.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/secret.hpp"

namespace tavik {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Appends the encoding to out (for writers that stream a large value into a buffer).
void base64_encode_append(std::span<const std::uint8_t> bytes, std::string& out);
std::size_t base64_encoded_size(std::size_t byte_count);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::optional<SecretBytes> base64_decode_secret(std::string_view text);

}  // namespace tavik
