/*
 * Runs jobs on threads created on demand. post queues a job under the mutex, then starts a thread
 * or wakes an idle one; worker_loop takes jobs from the front, and stop lets the queue drain
 * before joining.
 */
#include "lib/runtime.hpp"

#include <pthread.h>

#include <exception>
#include <typeinfo>

#include <fmt/format.h>

namespace tavik {

std::string describe_current_exception() {
  try {
    // Rethrows the exception being handled; with none in flight this would call std::terminate.
    throw;
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", typeid(e).name(), e.what());
  } catch (...) {
    return "unknown exception";
  }
}

ThreadPool::ThreadPool(std::string name, std::size_t max_threads, PanicHandler on_panic)
    : name_(std::move(name)), max_threads_(max_threads), on_panic_(std::move(on_panic)) {}

ThreadPool::~ThreadPool() { stop(); }

bool ThreadPool::post(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(job));
  // Every queued job beyond the idle threads gets a thread of its own while the pool may grow, so that a job
  // never waits behind another one that is waiting for it.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    // With one idle thread, a first job gives 1 > 1, false, and wakes it; a second job posted
    // before it wakes gives 2 > 1 and starts another thread.
    threads_.emplace_back([this] { worker_loop(); });
  } else {
    cv_.notify_one();
  }
  return true;
}

void ThreadPool::worker_loop() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      // Tested with an empty queue, so jobs queued before stop still run.
      if (stopping_) break;
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      if (on_panic_) on_panic_(describe_current_exception());
    }
    lock.lock();
  }
}

void ThreadPool::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Joining happens outside the lock, which the workers need to finish. A repeated stop finds an
    // empty list.
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

Runtime::Runtime(PanicHandler on_panic, std::size_t workers)
    : workers_("tavik-worker", workers != 0 ? workers : std::max(2u, std::thread::hardware_concurrency()), on_panic),
      blocking_("tavik-blocking", 64, on_panic) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  // Workers drain first, while the blocking pool still accepts the jobs they post.
  workers_.stop();
  blocking_.stop();
}

}  // namespace tavik
