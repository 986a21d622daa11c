#include "tavik/memory_advice.hpp"
#include "tavik/secret.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>

namespace tavik {

void advise_huge_pages(void* block, std::size_t bytes) noexcept {
#ifdef __linux__
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
  if (block != nullptr && end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
namespace {

constexpr std::uintptr_t kPage = 4096;
// A few huge pages at a time, so that a block given up early stops the faulting soon.
constexpr std::uintptr_t kPrefaultStep = std::uintptr_t{8} << 20;

}  // namespace
#endif

PrefaultPages::PrefaultPages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
  if (block == nullptr || end <= first) return;
  thread_ = std::thread([this, first, end] {
    for (std::uintptr_t at = first; at < end && !stop_.load(std::memory_order_relaxed); at += kPrefaultStep) {
      // Fails harmlessly where the kernel has no such advice (before 5.14).
      if (::madvise(reinterpret_cast<void*>(at), std::min(kPrefaultStep, end - at), MADV_POPULATE_WRITE) != 0) {
        return;
      }
    }
  });
#else
  (void)block;
  (void)bytes;
#endif
}

PrefaultPages::~PrefaultPages() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavik

#ifndef TAVIK_HEAP_BUFFERS

namespace tavik {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block stays on the heap: a mapping of its own would waste most of a huge page.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_buffer_memory(std::size_t bytes) {
  if (bytes < kMappedFrom) return ::operator new(bytes);
  const std::size_t size = mapped_size(bytes);
  if (size < bytes || size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  // Mapped with a huge page of slack, then cut to a block that starts on a huge-page boundary.
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::size_t tail = (start + size + kHugePage) - (aligned + size);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Advice only: without transparent huge pages the block is ordinary memory.
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void release_buffer_memory(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kMappedFrom) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, mapped_size(bytes));
}

}  // namespace tavik

#endif
