// Update signatures and signature key files. Text the fuzzer wrote never passes as a signature. A release
// file signed here with a trusted comment naming its version verifies for that version and no other; the
// file changed, another key, or the trusted comment changed do not verify, while the untrusted comment and
// the line ends may change freely. A key file that reads, written again, reads as the same key.
//
// Input: one byte of choices (bit 0: the legacy signature over the file itself), then the trusted comment's
// other fields up to the first line end, the version up to the next, and the release file.

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "tavik/base64.hpp"
#include "tavik/utf8.hpp"
#include "updates/signature.hpp"

using namespace tavik::updates;

namespace {

struct SigningKey {
  UpdateKey key;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
};

SigningKey signing_key(std::uint8_t seed_byte) {
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  seed.fill(seed_byte);
  SigningKey k;
  crypto_sign_seed_keypair(k.key.public_key.data(), k.secret.data(), seed.data());
  k.key.key_id.fill(0x5a);  // one id for both keys: the signature itself must tell them apart
  return k;
}

std::string key_file(const UpdateKey& key, std::string_view comment, std::string_view line_end) {
  std::vector<std::uint8_t> raw{'E', 'd'};
  raw.insert(raw.end(), key.key_id.begin(), key.key_id.end());
  raw.insert(raw.end(), key.public_key.begin(), key.public_key.end());
  return "untrusted comment: " + std::string(comment) + std::string(line_end) + tavik::base64_encode(raw) +
         std::string(line_end);
}

std::array<std::uint8_t, crypto_sign_BYTES> sign_bytes(const SigningKey& k, std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, bytes.data(), bytes.size(), k.secret.data());
  return sig;
}

struct SignatureFile {
  std::string untrusted = "signature from the release key";
  std::string trusted;
  std::optional<std::string> shown_trusted;  // written in place of the signed trusted comment
  std::string line_end = "\n";
};

// The Base64 of a signature file for `file`.
std::string signature_text(const SigningKey& k, std::span<const std::uint8_t> file, bool legacy,
                           const SignatureFile& form) {
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  if (legacy) {
    sig = sign_bytes(k, file);
  } else {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), file.data(), file.size(), nullptr, 0);
    sig = sign_bytes(k, hash);
  }
  std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
  line.insert(line.end(), k.key.key_id.begin(), k.key.key_id.end());
  line.insert(line.end(), sig.begin(), sig.end());
  std::vector<std::uint8_t> global_input(sig.begin(), sig.end());
  global_input.insert(global_input.end(), form.trusted.begin(), form.trusted.end());
  const auto global = sign_bytes(k, global_input);
  const std::string text = "untrusted comment: " + form.untrusted + form.line_end + tavik::base64_encode(line) +
                           form.line_end + "trusted comment: " + form.shown_trusted.value_or(form.trusted) + form.line_end +
                           tavik::base64_encode(global) + form.line_end;
  return tavik::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string_view take_line(std::string_view& text) {
  const auto end = text.find('\n');
  const auto line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

std::string without(std::string_view text, std::string_view bytes) {
  std::string out;
  for (const char c : text) {
    if (bytes.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

// The text with every "version:" changed, so that no field of it names a version.
std::string no_version_field(std::string text) {
  for (auto at = text.find("version:"); at != std::string::npos; at = text.find("version:", at)) text[at + 3] = 'j';
  return text;
}

void check_key_file(std::string_view text) {
  const auto key = parse_update_key(text);
  if (!key) return;
  const auto again = parse_update_key(key_file(*key, "again", "\r\n"));
  TAVIK_FUZZ_CHECK(again && again->key_id == key->key_id && again->public_key == key->public_key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TAVIK_FUZZ_CHECK(sodium_init() >= 0);
  static const SigningKey release_key = signing_key(0x37);
  static const SigningKey other_key = signing_key(0x38);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_key_file(input);
  if (size < 1) return 0;
  const bool legacy = (data[0] & 1) != 0;
  std::string_view rest = input.substr(1);
  const std::string fields = no_version_field(without(take_line(rest), "\r"));
  std::string version = without(take_line(rest), " \t\r");
  if (version.empty()) version = "1.2.0";
  const auto file = std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

  // The fuzzer's own text: never a signature of the file, which it holds itself.
  TAVIK_FUZZ_CHECK(!verify_update_signature(release_key.key, input, file, version));

  SignatureFile form;
  form.trusted = fields.empty() ? "version:" + version : fields + "\tversion:" + version;
  const std::string signature = signature_text(release_key, file, legacy, form);
  const auto verified = verify_update_signature(release_key.key, signature, file, version);
  if (!tavik::is_valid_utf8(form.trusted)) {
    TAVIK_FUZZ_CHECK(!verified && verified.error() == SignatureFailure::NotUtf8);
    return 0;
  }
  TAVIK_FUZZ_CHECK(verified.ok());
  const auto mismatch = verify_update_signature(release_key.key, signature, file, version + "1");
  TAVIK_FUZZ_CHECK(!mismatch && mismatch.error() == SignatureFailure::VersionMismatch);
  TAVIK_FUZZ_CHECK(!verify_update_signature(other_key.key, signature, file, version));

  std::vector<std::uint8_t> changed(file.begin(), file.end());
  if (changed.empty()) {
    changed.push_back(0);
  } else {
    changed[data[0] % changed.size()] ^= static_cast<std::uint8_t>(1U << (data[0] >> 5));
  }
  const auto changed_file = verify_update_signature(release_key.key, signature, changed, version);
  TAVIK_FUZZ_CHECK(!changed_file && changed_file.error() == SignatureFailure::Invalid);

  SignatureFile retold = form;
  retold.shown_trusted = form.trusted + " ";
  const auto retold_comment = verify_update_signature(release_key.key, signature_text(release_key, file, legacy, retold),
                                                      file, version);
  TAVIK_FUZZ_CHECK(!retold_comment && retold_comment.error() == SignatureFailure::Invalid);

  SignatureFile relaid = form;
  relaid.untrusted = "signed on another computer";
  relaid.line_end = "\r\n";
  TAVIK_FUZZ_CHECK(verify_update_signature(release_key.key, signature_text(release_key, file, legacy, relaid), file,
                                           version));
  return 0;
}
