// A bridge frame sealed as it is sent: the envelope is made piece by piece straight into the connection.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "tavik/bridge.hpp"

namespace tavik::bridge {
namespace {

// A send on a loopback connection costs about as much as copying many kilobytes: the frame goes out in pieces
// this large.
constexpr std::size_t kSendPiece = 16 * 1024;

}  // namespace

Status send_sealed_frame(std::string_view plaintext, Bytes key, const std::function<bool(Bytes)>& send) {
  auto sealer = EnvelopeSealer::start(key, as_bytes(kProtocolLabel), plaintext.size());
  if (!sealer) return unexpected(std::move(sealer).error());
  const std::size_t envelope_size = kEnvelopeOverhead + plaintext.size();
  if (envelope_size > kMaxFrame) return fail(errors::BROWSER_CAPTURE_INVALID);
  // The length and the envelope's head lead the first piece, the tag ends the last one when it fits there.
  std::vector<std::uint8_t> piece(std::min(BridgeFrame::kHeaderSize + envelope_size, kSendPiece));
  const auto header = BridgeFrame::header(static_cast<std::uint32_t>(envelope_size));
  std::memcpy(piece.data(), header.data(), header.size());
  std::memcpy(piece.data() + header.size(), sealer->head().data(), kEnvelopeHeadSize);
  std::size_t used = header.size() + kEnvelopeHeadSize;
  const auto send_piece = [&] {
    const bool sent = send(Bytes(piece.data(), used));
    used = 0;
    return sent;
  };
  for (std::size_t offset = 0; offset < plaintext.size();) {
    if (used == piece.size() && !send_piece()) return fail(errors::BROWSER_CAPTURE_INVALID);
    const std::size_t size = std::min(piece.size() - used, plaintext.size() - offset);
    if (auto sealed = sealer->seal(as_bytes(plaintext.substr(offset, size)), piece.data() + used); !sealed) return sealed;
    used += size;
    offset += size;
  }
  auto tag = sealer->finish();
  if (!tag) return unexpected(std::move(tag).error());
  if (piece.size() - used < tag->size() && !send_piece()) return fail(errors::BROWSER_CAPTURE_INVALID);
  std::memcpy(piece.data() + used, tag->data(), tag->size());
  used += tag->size();
  if (!send_piece()) return fail(errors::BROWSER_CAPTURE_INVALID);
  return {};
}

}  // namespace tavik::bridge
