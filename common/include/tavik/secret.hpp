#pragma once
// Byte buffers whose memory is overwritten with zeros before it is released: key bytes and opened plaintexts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tavik {

void secure_zero(void* data, std::size_t size);

// Memory of the byte buffers below. On Linux a large block is a mapping of its own, aligned and advised for
// huge pages, so that filling it faults once per 2 MiB instead of once per 4 KiB page; smaller blocks, other
// systems and sanitizer builds (whose allocator checks every access) use the ordinary heap.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TAVIK_HEAP_BUFFERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__linux__)
#define TAVIK_HEAP_BUFFERS 1
#endif
#ifdef TAVIK_HEAP_BUFFERS
inline void* allocate_buffer_memory(std::size_t bytes) { return ::operator new(bytes); }
inline void release_buffer_memory(void* block, std::size_t) noexcept { ::operator delete(block); }
#else
void* allocate_buffer_memory(std::size_t bytes);
void release_buffer_memory(void* block, std::size_t bytes) noexcept;
#endif

template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_buffer_memory(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_zero(p, n * sizeof(T));
    release_buffer_memory(p, n * sizeof(T));
  }
  // Elements are left uninitialised on resize: every user overwrites them at once, and a 64 MiB
  // plaintext is not worth clearing twice.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept { return true; }
};

// A plain byte buffer whose elements are left uninitialised on resize, for outputs that are written whole.
template <class T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() noexcept = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_buffer_memory(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { release_buffer_memory(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

using SecretBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;
using SecretString = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

}  // namespace tavik
