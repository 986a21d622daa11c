#pragma once
// Advice to the system about memory the program is about to fill.

#include <atomic>
#include <cstddef>
#include <thread>

namespace tavik {

// Asks for huge pages in the whole 2 MiB pages inside the block, so that writing a large buffer for the
// first time faults once per 2 MiB instead of once per 4 KiB page. Advice only: nothing where the system has
// no such pages.
void advise_huge_pages(void* block, std::size_t bytes) noexcept;

// Faults in the whole pages of a block on a thread of its own, from the start on, so that a writer filling
// the block from the start finds them present instead of stopping at each one. The contents are not touched.
// Going waits for the thread, which stops at its next step. Nothing where the system cannot do it.
class PrefaultPages {
 public:
  PrefaultPages(void* block, std::size_t bytes);
  PrefaultPages(const PrefaultPages&) = delete;
  PrefaultPages& operator=(const PrefaultPages&) = delete;
  ~PrefaultPages();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavik
