/*
 * Checks that a blocking job hands back its value, that a job which throws or comes after stop()
 * yields NATIVE_STATE instead of leaving the caller waiting, and that jobs can overlap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "lib/runtime.hpp"

namespace tavik {
namespace {

TEST(Runtime, BlockingJobsGiveTheirResultOrNativeStateWhenTheyPanic) {
  std::atomic<int> panics{0};
  Runtime runtime([&](const std::string&) { ++panics; });
  auto good = runtime.run_blocking<int>([]() -> Result<int> { return 42; });
  auto bad = runtime.run_blocking<int>([]() -> Result<int> { throw std::runtime_error("x"); });
  EXPECT_EQ(*good.wait(), 42);
  const auto failed = bad.wait();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "NATIVE_STATE");
}

TEST(Runtime, BlockingJobThatWaitsForAnotherDoesNotDeadlock) {
  Runtime runtime(nullptr);
  std::promise<void> second_started;
  // This job ends only after the second has started. A runtime that ran its blocking jobs one
  // after the other would hang here.
  auto first = runtime.run_blocking<int>([&]() -> Result<int> {
    second_started.get_future().wait();
    return 1;
  });
  auto second = runtime.run_blocking<int>([&]() -> Result<int> {
    second_started.set_value();
    return 2;
  });
  EXPECT_EQ(*first.wait(), 1);
  EXPECT_EQ(*second.wait(), 2);
}

TEST(Runtime, StoppedRuntimeTakesNoMoreWork) {
  Runtime runtime(nullptr);
  runtime.stop();
  EXPECT_FALSE(runtime.spawn_detached([] {}));
  EXPECT_EQ(runtime.run_blocking<int>([]() -> Result<int> { return 1; }).wait().error().code, "NATIVE_STATE");
}

}  // namespace
}  // namespace tavik
