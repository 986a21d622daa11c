/*
 * Decides whether another program's window may still be captured, and redeems the pending offer
 * for one. A target joins a window handle to the pid and frame recorded with it. Each check
 * compares these with the window's current facts, so a handle that now belongs to something else
 * is refused.
 */
#include <unistd.h>

#include "window_drop/window_drop_state.hpp"

namespace tavik::window_drop {

WindowTarget target_of(platform::ForeignWindow window, const platform::ForeignWindowFacts& facts) {
  return WindowTarget{window, facts.pid, facts.frame};
}

bool is_capturable(const WindowTarget& target, const platform::ForeignWindowFacts& facts) {
  static const auto own = static_cast<std::uint32_t>(::getpid());
  // A pid of 0 is refused even if the target recorded 0 too, because two zeros would otherwise
  // compare equal.
  return facts.viewable && !facts.iconic && facts.managed && facts.pid != 0 && facts.pid != own &&
         facts.pid == target.process_id && facts.frame == target.frame;
}

bool is_capturable_window(platform::ForeignWindows& windows, const WindowTarget& target) {
  const auto facts = windows.facts(target.window);
  return facts && is_capturable(target, *facts);
}

std::optional<platform::ScreenRect> capturable_window_rect(platform::ForeignWindows& windows,
                                                           const WindowTarget& target) {
  const auto facts = windows.facts(target.window);
  if (!facts) return std::nullopt;
  return capturable_window_rect(windows, target, *facts);
}

std::optional<platform::ScreenRect> capturable_window_rect(platform::ForeignWindows& windows,
                                                           const WindowTarget& target,
                                                           const platform::ForeignWindowFacts& facts) {
  if (!is_capturable(target, facts)) return std::nullopt;
  const auto rect = windows.rect(target.window);
  // The rectangle is asked for after the facts, so the window can be gone by now.
  if (!rect || rect->width < 1 || rect->height < 1) return std::nullopt;
  return rect;
}

Result<WindowTarget> take_window_drop_offer(WindowDropState& state, std::string_view token,
                                            std::chrono::steady_clock::time_point now) {
  auto offer = state.offer.lock();
  if (!offer) return fail(errors::WINDOW_DROP_EXPIRED);
  auto& pending = **offer;
  // An offer exactly WINDOW_OFFER_SECONDS old still counts. An older one is cleared even when the
  // token is wrong.
  if (pending && now - pending->offered_at > WINDOW_OFFER_SECONDS) pending.reset();
  if (token.size() == kOfferTokenLength && pending && pending->token.size() == kOfferTokenLength &&
      pending->token == token) {
    // Copied first, because the reset destroys the offer that holds it.
    const WindowTarget target = pending->target;
    pending.reset();
    return target;
  }
  return fail(errors::WINDOW_DROP_EXPIRED);
}

}  // namespace tavik::window_drop
