#include "tavik/memory_advice.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "tavik/secret.hpp"

namespace tavik {
namespace {

// Faulting in ahead of a writer must never change what the block holds: neither bytes the writer put there
// before nor bytes it writes at the same time.
TEST(PrefaultPagesTest, LeavesTheContentsOfTheBlockAsTheWriterLeftThem) {
  constexpr std::size_t kBytes = std::size_t{24} << 20;
  ByteBuffer block(kBytes);
  // The far end is written before the faulting starts, the rest from the start on while it runs.
  const std::size_t written_before = kBytes - (std::size_t{3} << 20) + 123;
  for (std::size_t i = written_before; i < kBytes; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  {
    PrefaultPages prefault(block.data(), block.size());
    for (std::size_t i = 0; i < written_before; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kBytes; ++i) wrong += block[i] != static_cast<std::uint8_t>(i * 7 + 1);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace tavik
