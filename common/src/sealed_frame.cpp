// A bridge frame sealed as it is sent: the envelope is made piece by piece straight into the connection.
#include <algorithm>
#include <array>

#include "tavik/bridge.hpp"

namespace tavik::bridge {

Status send_sealed_frame(std::string_view plaintext, Bytes key, const std::function<bool(Bytes)>& send) {
  auto sealer = EnvelopeSealer::start(key, as_bytes(kProtocolLabel), plaintext.size());
  if (!sealer) return unexpected(std::move(sealer).error());
  const std::size_t envelope_size = kEnvelopeOverhead + plaintext.size();
  if (envelope_size > kMaxFrame) return fail(errors::BROWSER_CAPTURE_INVALID);
  const auto header = BridgeFrame::header(static_cast<std::uint32_t>(envelope_size));
  if (!send(header) || !send(sealer->head())) return fail(errors::BROWSER_CAPTURE_INVALID);
  std::array<std::uint8_t, 16384> piece{};
  for (std::size_t offset = 0; offset < plaintext.size(); offset += piece.size()) {
    const std::size_t size = std::min(piece.size(), plaintext.size() - offset);
    if (auto sealed = sealer->seal(as_bytes(plaintext.substr(offset, size)), piece.data()); !sealed) return sealed;
    if (!send(Bytes(piece.data(), size))) return fail(errors::BROWSER_CAPTURE_INVALID);
  }
  auto tag = sealer->finish();
  if (!tag) return unexpected(std::move(tag).error());
  if (!send(*tag)) return fail(errors::BROWSER_CAPTURE_INVALID);
  return {};
}

}  // namespace tavik::bridge
