/*
 * Keeps wake callbacks by id under one mutex; raising sets a flag and runs them, and a hold's
 * release removes its own.
 */
#include "tavik/cancel_signal.hpp"

#include <algorithm>

namespace tavik {

void CancelSignal::raise() {
  raised_.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs under the mutex, so release() waits for it and no wake runs after its hold is released.
  for (const auto& [id, wake] : waits_) wake();
}

CancelSignal::WakeHold CancelSignal::on_raise(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = next_id_++;
  waits_.emplace_back(id, std::move(wake));
  return WakeHold(this, id);
}

void CancelSignal::WakeHold::release() {
  if (signal_ == nullptr) return;
  std::lock_guard<std::mutex> lock(signal_->mutex_);
  auto& waits = signal_->waits_;
  waits.erase(std::remove_if(waits.begin(), waits.end(), [this](const auto& wait) { return wait.first == id_; }),
              waits.end());
  signal_ = nullptr;
}

}  // namespace tavik
