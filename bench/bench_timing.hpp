#pragma once
// What the benchmarks share: the wall time of one run of a body.

#include <chrono>

namespace tavik::bench {

template <class F>
double seconds(F&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tavik::bench
