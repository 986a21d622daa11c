// Sealing and opening in pieces: the same envelopes as the one-call operations, the same checks and errors.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>

#include "tavik/envelope.hpp"

namespace tavik {
namespace {

const std::vector<std::uint8_t> kKey(32, 0x42);
const Bytes kAad = as_bytes("workspace.enc");

// Byte i is (7 + i) mod 256. The count wraps from 255 to 0 at index 249, which is well defined for
// an unsigned byte.
std::vector<std::uint8_t> text_of(std::size_t size) {
  std::vector<std::uint8_t> text(size);
  std::iota(text.begin(), text.end(), std::uint8_t{7});
  return text;
}

// The whole envelope, sealed in pieces of the given sizes (the last one takes the rest).
ByteBuffer seal_in_pieces(const std::vector<std::uint8_t>& text, std::size_t piece) {
  // The total length is handed over before any piece; the loop below then seals exactly that many
  // bytes.
  auto sealer = EnvelopeSealer::start(kKey, kAad, text.size());
  EXPECT_TRUE(sealer.ok());
  ByteBuffer out(sealer->head().begin(), sealer->head().end());
  // With `<=`, an empty text still gets one seal call, and a text that is a multiple of the piece
  // ends with an empty one: 16 bytes in pieces of 16 give lengths 16 and 0, while 17 bytes give 16
  // and 1. `piece` must be above zero, or the loop stops with nothing sealed.
  for (std::size_t at = 0; at <= text.size(); at += piece) {
    const std::size_t length = std::min(piece, text.size() - at);
    std::vector<std::uint8_t> sealed(length);
    EXPECT_TRUE(sealer->seal({text.data() + at, length}, sealed.data()).ok());
    out.insert(out.end(), sealed.begin(), sealed.end());
    if (length == 0) break;
  }
  auto tag = sealer->finish();
  EXPECT_TRUE(tag.ok());
  out.insert(out.end(), tag->begin(), tag->end());
  return out;
}

// The plaintext opened in pieces, or the error of the step that failed.
Result<std::vector<std::uint8_t>> open_in_pieces(const ByteBuffer& envelope, std::size_t piece,
                                                 Bytes key = kKey) {
  auto opener = EnvelopeOpener::start({envelope.data(), kEnvelopeHeadSize}, key, kAad);
  if (!opener) return unexpected(opener.error());
  // The envelope must hold at least a head and a tag, or these unsigned subtractions wrap. 5034
  // bytes give an end of 5018 and 5000 bytes of text.
  const std::size_t end = envelope.size() - kEnvelopeTagSize;
  std::vector<std::uint8_t> text(end - kEnvelopeHeadSize);
  for (std::size_t at = kEnvelopeHeadSize; at < end; at += piece) {
    const std::size_t length = std::min(piece, end - at);
    if (auto opened = opener->open({envelope.data() + at, length}, text.data() + at - kEnvelopeHeadSize); !opened) {
      return unexpected(opened.error());
    }
  }
  // What open wrote is unverified until the tag has been checked, so the text is returned only
  // after this step. An empty text skips the loop and comes straight here.
  if (auto authentic = opener->finish({envelope.data() + end, kEnvelopeTagSize}); !authentic) {
    return unexpected(authentic.error());
  }
  return text;
}

TEST(EnvelopePieces, PiecesMakeAndOpenTheSameEnvelopesAsOneCall) {
  // 15, 16 and 17 lie around the 16-byte AES block. 70000 bytes in pieces of 4096 make 17 full
  // pieces and a rest of 368, and a piece of 100000 takes any of these sizes in one call.
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 70000u}) {
    for (const std::size_t piece : {1u, 7u, 16u, 4096u, 100000u}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes in pieces of " << piece);
      const auto text = text_of(size);
      const ByteBuffer pieced = seal_in_pieces(text, piece);
      ASSERT_EQ(pieced.size(), size + kEnvelopeOverhead);
      const auto opened = open_envelope(pieced, kKey, kAad);
      ASSERT_TRUE(opened.ok());
      EXPECT_TRUE(std::equal(opened->begin(), opened->end(), text.begin(), text.end()));
      // Two envelopes of one text differ by their nonce, so the two ways are compared by opening
      // each other's output, not byte by byte.
      const auto whole = seal_envelope(text, kKey, kAad);
      ASSERT_TRUE(whole.ok());
      const auto reopened = open_in_pieces(*whole, piece);
      ASSERT_TRUE(reopened.ok());
      EXPECT_EQ(*reopened, text);
    }
  }
}

TEST(EnvelopePieces, ChecksAndErrorsAreThoseOfTheOneCallOperations) {
  const auto text = text_of(5000);
  const ByteBuffer sealed = seal_in_pieces(text, 1024);
  // Any flipped byte after the header fails only at the end, as a whole.
  for (const std::size_t at : {6u, 17u, 18u, 2000u, 5017u, 5033u}) {
    SCOPED_TRACE(at);
    ByteBuffer tampered = sealed;
    // The text of 5000 bytes fills offsets 18 to 5017. So 6 and 17 hit the ends of the nonce, 18
    // and 5017 the ends of the ciphertext, and 5033 the last byte of the tag.
    tampered[at] ^= 0x20;
    const auto opened = open_in_pieces(tampered, 1024);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, "STORE_AUTHENTICATION");
  }
  // The header comes before the key, as in open_envelope.
  ByteBuffer later_version = sealed;
  later_version[5] = 0x02;
  const std::vector<std::uint8_t> short_key(31, 1);
  // Both the version and the key are wrong here, so the code returned shows which check runs
  // first.
  EXPECT_EQ(open_in_pieces(later_version, 1024, short_key).error().code, "STORE_INVALID");
  EXPECT_EQ(open_in_pieces(sealed, 1024, short_key).error().code, "KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(EnvelopeSealer::start(short_key, kAad, 1).error().code, "KEYCHAIN_UNAVAILABLE");
  // The limit is checked against the declared length alone, so no buffer of that size is needed.
  EXPECT_EQ(EnvelopeSealer::start(kKey, kAad, kGcmMaxPlaintext + 1).error().code, "STORE_ENCRYPT");
  // Another use's associated data does not open it.
  auto other = EnvelopeOpener::start({sealed.data(), kEnvelopeHeadSize}, kKey, as_bytes("session.enc"));
  ASSERT_TRUE(other.ok());
  std::vector<std::uint8_t> out(text.size());
  // Start and open both succeed under the wrong associated data; only the tag check in finish
  // reveals it.
  ASSERT_TRUE(other->open({sealed.data() + kEnvelopeHeadSize, text.size()}, out.data()).ok());
  EXPECT_EQ(other->finish({sealed.data() + kEnvelopeHeadSize + text.size(), kEnvelopeTagSize}).error().code,
            "STORE_AUTHENTICATION");
}

}  // namespace
}  // namespace tavik
