#include <gtest/gtest.h>

#include "tavik/cancel_signal.hpp"

namespace tavik {
namespace {

TEST(CancelSignal, RaisingWakesTheWaitsHeldAtThatMomentOnly) {
  CancelSignal signal;
  int first = 0, second = 0, released = 0;
  auto hold_first = signal.on_raise([&] { ++first; });
  auto hold_second = signal.on_raise([&] { ++second; });
  {
    auto gone = signal.on_raise([&] { ++released; });
  }
  // A hold moved into another stays registered once; the moved-from one releases nothing.
  CancelSignal::WakeHold moved = std::move(hold_second);
  hold_second.release();
  EXPECT_FALSE(signal.load());

  signal.raise();
  EXPECT_TRUE(signal.load());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(released, 0);

  // Raised for good; a wait released before a later raise is not called again.
  hold_first.release();
  signal.raise();
  EXPECT_TRUE(signal.load());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace tavik
