/*
 * Seals and opens envelopes in single calls and pins down their layout, their error codes and the
 * order of the checks. An envelope is a 6-byte header, a 12-byte nonce, the ciphertext and a
 * 16-byte tag. Opening looks at the header first, then at the key length, and last at the tag,
 * which also covers the associated data. Most tests therefore seal with one shared key, change a
 * single input and expect the code of the step that notices it.
 */
#include <gtest/gtest.h>

#include "tavik/envelope.hpp"

namespace tavik {
namespace {

const std::vector<std::uint8_t> kSealKey(32, 0x42);

std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// With no ciphertext the size is 6 + 12 + 16 = 34, the smallest envelope there can be.
TEST(Envelope, EmptyPlaintextSealsTo34BytesAndOpensBack) {
  const auto sealed = seal_envelope({}, kSealKey, as_bytes("workspace.enc"));
  ASSERT_TRUE(sealed.ok());
  ASSERT_EQ(sealed->size(), 34u);
  // The version byte directly follows the five letters, at offset 5, which is the byte other tests
  // overwrite to make a later version.
  EXPECT_EQ(std::string(sealed->begin(), sealed->begin() + 6), std::string("TAVIK\x01", 6));
  const auto opened = open_envelope(*sealed, kSealKey, as_bytes("workspace.enc"));
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->empty());
}

TEST(Envelope, SealingTwiceGivesDifferentEnvelopesThatBothOpen) {
  const auto text = text_bytes("Kapitel 3: Methodik");
  const auto a = seal_envelope(text, kSealKey, as_bytes("session.enc"));
  const auto b = seal_envelope(text, kSealKey, as_bytes("session.enc"));
  ASSERT_TRUE(a.ok() && b.ok());
  // Key, text and associated data are equal, so the difference comes from the nonce, which must
  // not repeat under one GCM key.
  EXPECT_NE(*a, *b);
  const ByteBuffer* both[] = {&*a, &*b};
  for (const auto* sealed : both) {
    const auto opened = open_envelope(*sealed, kSealKey, as_bytes("session.enc"));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(std::vector<std::uint8_t>(opened->begin(), opened->end()), text);
  }
}

TEST(Envelope, HeaderIsCheckedBeforeTheKey) {
  // One byte below the minimum of 34.
  const ByteBuffer short_input(33, 0);
  ByteBuffer later_version = *seal_envelope({}, kSealKey, {});
  later_version[5] = 0x02;
  ByteBuffer wrong_magic = *seal_envelope(text_bytes("x"), kSealKey, {});
  wrong_magic[0] = 't';
  // This key is too short as well, so each input has two faults and STORE_INVALID proves that the
  // header was judged first.
  const std::vector<std::uint8_t> bad_key(31, 1);
  const ByteBuffer* inputs[] = {&short_input, &later_version, &wrong_magic};
  for (const auto* input : inputs) {
    const auto opened = open_envelope(*input, bad_key, {});
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, "STORE_INVALID");
  }
}

TEST(Envelope, AnyFlippedBitOrOtherAssociatedDataFailsAuthentication) {
  const auto sealed = *seal_envelope(text_bytes("Zitat mit Quelle"), kSealKey, as_bytes("workspace.enc"));
  // Starting at 6 leaves out the header, whose faults give STORE_INVALID instead. The text has 16
  // bytes, so the envelope has 50 and the loop flips one bit in each of the 44 bytes from 6 to 49.
  for (std::size_t i = 6; i < sealed.size(); ++i) {  // nonce, ciphertext and tag
    auto tampered = sealed;
    tampered[i] ^= 0x01;
    const auto opened = open_envelope(tampered, kSealKey, as_bytes("workspace.enc"));
    ASSERT_FALSE(opened.ok()) << "byte " << i;
    EXPECT_EQ(opened.error().code, "STORE_AUTHENTICATION");
  }
  EXPECT_EQ(open_envelope(sealed, kSealKey, as_bytes("session.enc")).error().code, "STORE_AUTHENTICATION");
  std::vector<std::uint8_t> other_key(32, 0x43);
  EXPECT_EQ(open_envelope(sealed, other_key, as_bytes("workspace.enc")).error().code, "STORE_AUTHENTICATION");
}

// The sealed input is valid, so opening gets past the header and fails on the key. 31 and 33 are
// the lengths next to the required 32.
TEST(Envelope, KeysOfTheWrongLengthAreKeychainErrorsForBothOperations) {
  const auto sealed = *seal_envelope(text_bytes("x"), kSealKey, {});
  for (const std::size_t length : {0u, 31u, 33u}) {
    const std::vector<std::uint8_t> key(length, 7);
    EXPECT_EQ(seal_envelope(text_bytes("x"), key, {}).error().code, "KEYCHAIN_UNAVAILABLE");
    EXPECT_EQ(open_envelope(sealed, key, {}).error().code, "KEYCHAIN_UNAVAILABLE");
  }
}

// A fixed ciphertext catches a change made alike to sealing and opening, which a round trip would
// miss. The first 16 bytes of `ct_tag` are the ciphertext and the last 16 the tag, so the envelope
// is 6 + 12 + 32 = 50 bytes long.
TEST(Envelope, KnownAnswerMatchesAes256GcmSoTheOtherProgramCanOpenIt) {
  // NIST GCM test case 14 (zero key, zero nonce, 16 zero bytes of plaintext), wrapped in our header.
  ByteBuffer envelope = {'T', 'A', 'V', 'I', 'K', 0x01};
  envelope.insert(envelope.end(), 12, 0);
  const std::uint8_t ct_tag[] = {0xce, 0xa7, 0x40, 0x3d, 0x4d, 0x60, 0x6b, 0x6e, 0x07, 0x4e, 0xc5,
                                 0xd3, 0xba, 0xf3, 0x9d, 0x18, 0xd0, 0xd1, 0xc8, 0xa7, 0x99, 0x99,
                                 0x6b, 0xf0, 0x26, 0x5b, 0x98, 0xb5, 0xd4, 0x8a, 0xb9, 0x19};
  envelope.insert(envelope.end(), std::begin(ct_tag), std::end(ct_tag));
  const std::vector<std::uint8_t> zero_key(32, 0);
  const auto opened = open_envelope(envelope, zero_key, {});
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(opened->begin(), opened->end()), std::vector<std::uint8_t>(16, 0));
}

}  // namespace
}  // namespace tavik
