#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tavik/guarded.hpp"

namespace tavik {
namespace {

TEST(Guarded, ExceptionWhileHeldPoisonsAndLaterTakersGetNativeState) {
  Guarded<int> value(1);
  {
    auto g = value.lock();
    ASSERT_TRUE(g.ok());
    **g = 2;
  }
  EXPECT_FALSE(value.poisoned());
  // A holder unwound on another thread poisons the lock for everyone.
  std::thread([&] {
    try {
      auto g = value.lock();
      **g = 3;
      throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
  }).join();
  EXPECT_TRUE(value.poisoned());
  auto again = value.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, "NATIVE_STATE");
  // The poisoned lock was released: taking it again does not block.
  EXPECT_FALSE(value.lock().ok());
}

TEST(Guarded, LockTakenDuringUnwindingOfAnOuterExceptionIsNotPoisonedByIt) {
  Guarded<int> value(0);
  struct Cleanup {
    Guarded<int>& v;
    ~Cleanup() {
      auto g = v.lock();
      if (g.ok()) **g = 7;  // taken and released normally while an exception is in flight
    }
  };
  try {
    Cleanup c{value};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.poisoned());
  auto g = value.lock();
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(**g, 7);
}

}  // namespace
}  // namespace tavik
