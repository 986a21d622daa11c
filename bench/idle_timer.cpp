// An idle thread that only wakes every 30 ms (the bar's hover interval), as the peer of a thread measured in
// another process over the same interval: bench/native_idle.py reads its processor time and wake-ups from
// /proc by the thread's name ("idle-30ms"). It runs until its standard input closes.
//   tavik_bench_idle_timer   (ends when its standard input closes)

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "widget/bar_activation.hpp"

int main() {
  std::thread timer([] {
    ::pthread_setname_np(::pthread_self(), "idle-30ms");
    for (;;) std::this_thread::sleep_for(tavik::widget::HOVER_POLL_INTERVAL);
  });
  timer.detach();
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
