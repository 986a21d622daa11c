#pragma once
// A cancel request that one thread raises and another notices at once: a flag that is read without a lock,
// and the wake-up of whatever wait is registered on it when it is raised.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tavik {

class CancelSignal {
 public:
  class WakeHold;

  CancelSignal() = default;
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Whether it was raised.
  bool load() const noexcept { return raised_.load(std::memory_order_acquire); }
  // Raises it for good, then calls the wake function of every wait registered now (on this thread).
  void raise();

  // While the hold lives, raising calls wake. A wait registers before it checks load(), so that a raise in
  // between still wakes it. Releasing the hold waits for a wake call that is running.
  [[nodiscard]] WakeHold on_raise(std::function<void()> wake);

  class WakeHold {
   public:
    WakeHold() = default;
    WakeHold(WakeHold&& other) noexcept
        : signal_(std::exchange(other.signal_, nullptr)), id_(other.id_) {}
    WakeHold& operator=(WakeHold&& other) noexcept {
      if (this != &other) {
        release();
        signal_ = std::exchange(other.signal_, nullptr);
        id_ = other.id_;
      }
      return *this;
    }
    ~WakeHold() { release(); }
    void release();

   private:
    friend class CancelSignal;
    WakeHold(CancelSignal* signal, std::uint64_t id) : signal_(signal), id_(id) {}
    CancelSignal* signal_ = nullptr;
    std::uint64_t id_ = 0;
  };

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waits_;
};

}  // namespace tavik
