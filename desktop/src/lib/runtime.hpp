#pragma once
// The async runtime: a fixed set of workers for command tasks and background requests, and a growing
// pool of blocking threads for file, store and capture work. An exception that escapes a job is a panic:
// it is reported to the panic handler and never takes a thread down.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavik/error.hpp"

namespace tavik {

using PanicHandler = std::function<void(const std::string& what)>;

// Describes the exception in flight (call only inside a catch block).
std::string describe_current_exception();

class ThreadPool {
 public:
  // max_threads threads at most; threads start on demand and stay until the pool is stopped.
  ThreadPool(std::string name, std::size_t max_threads, PanicHandler on_panic);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False when the pool has been stopped.
  bool post(std::function<void()> job);
  // Stops taking work, lets queued jobs finish and joins the threads.
  void stop();

 private:
  void worker_loop();
  std::string name_;
  std::size_t max_threads_;
  PanicHandler on_panic_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The handle of one blocking job. wait() gives the job's result, or NATIVE_STATE when the job panicked or
// could not be started. Dropping the handle does not stop the job.
template <class T>
class BlockingHandle {
 public:
  explicit BlockingHandle(std::future<Result<T>> future) : future_(std::move(future)) {}
  Result<T> wait() {
    if (!future_.valid()) return fail(errors::NATIVE_STATE);
    try {
      return future_.get();
    } catch (...) {
      return fail(errors::NATIVE_STATE);
    }
  }

 private:
  std::future<Result<T>> future_;
};

class Runtime {
 public:
  explicit Runtime(PanicHandler on_panic, std::size_t workers = 0);
  ~Runtime();

  // Starts a task whose handle is dropped; nothing waits for it.
  bool spawn_detached(std::function<void()> task) { return workers_.post(std::move(task)); }
  // The same on a blocking thread.
  bool spawn_blocking_detached(std::function<void()> task) { return blocking_.post(std::move(task)); }

  // Runs one job on a blocking thread.
  template <class T>
  BlockingHandle<T> run_blocking(std::function<Result<T>()> job) {
    auto task = std::make_shared<std::packaged_task<Result<T>()>>(std::move(job));
    auto future = task->get_future();
    // The packaged task stores a panic in the future for wait(); the pool reports it as well.
    if (!blocking_.post([task, this] {
          (*task)();
        })) {
      return BlockingHandle<T>(std::future<Result<T>>{});
    }
    return BlockingHandle<T>(std::move(future));
  }

  void stop();

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace tavik
