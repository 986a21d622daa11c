// A bridge frame sealed, then sent: CNG seals the envelope in one call, so it is made whole first.
#include "tavik/bridge.hpp"

namespace tavik::bridge {

Status send_sealed_frame(std::string_view plaintext, Bytes key, const std::function<bool(Bytes)>& send) {
  auto envelope = seal_frame_body(plaintext, key);
  if (!envelope) return unexpected(std::move(envelope).error());
  if (envelope->size() > kMaxFrame) return fail(errors::BROWSER_CAPTURE_INVALID);
  const auto header = BridgeFrame::header(static_cast<std::uint32_t>(envelope->size()));
  if (!send(header) || !send(*envelope)) return fail(errors::BROWSER_CAPTURE_INVALID);
  return {};
}

}  // namespace tavik::bridge
