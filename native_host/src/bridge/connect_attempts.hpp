#pragma once
// The attempts of one bounded connect, whatever the sockets are (POSIX descriptors or Winsock): when the next
// attempt is due, the ones still waiting for the program's accept, and what the connect ends with. Each platform
// starts an attempt and waits on the waiting ones in its own way.

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "bridge/loopback_connection.hpp"
#include "tavik/error.hpp"

namespace tavik::host {

// What starting one attempt gave.
enum class Started { Connected, Waiting, Refused, NoAddress, Failed };

template <class Socket>
class ConnectAttempts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectAttempts(std::chrono::milliseconds connect_timeout)
      : deadline_(Clock::now() + connect_timeout), next_attempt_(Clock::now()) {}

  // Starts an attempt with start(Socket&) -> Started when one is due. False when the connect ends here: the port
  // refused (nothing listens there), or no attempt could be made and none is waiting.
  template <class Start>
  bool start_due(Start&& start) {
    const auto now = Clock::now();
    if (now < next_attempt_ || now >= deadline_) return true;
    next_attempt_ = now + kConnectAttemptEvery;
    Socket attempt;
    switch (start(attempt)) {
      case Started::Connected:
        connected_ = std::move(attempt);
        return true;
      case Started::Waiting:
        if (waiting_.size() == kConnectAttemptsWaiting) waiting_.erase(waiting_.begin());
        waiting_.push_back(std::move(attempt));
        went_out_ = true;
        return true;
      case Started::Refused:
        return false;
      case Started::NoAddress:
        return true;  // no free pair on any address tried: the next attempt tries others
      case Started::Failed:
        return !waiting_.empty();
    }
    return false;
  }

  // Connected, or the connect time is over.
  bool over() const { return connected_.ok() || Clock::now() >= deadline_; }
  // When to look again at the latest: the next attempt or the end.
  Clock::time_point wake_at() const { return std::min(next_attempt_, deadline_); }

  // Attempts still waiting, oldest first. A caller takes the one accepted with take(), resets those that failed
  // and calls drop_failed().
  std::vector<Socket>& waiting() { return waiting_; }
  void take(Socket& accepted) { connected_ = std::move(accepted); }
  bool connected() const { return connected_.ok(); }
  void drop_failed() {
    std::erase_if(waiting_, [](const Socket& attempt) { return !attempt.ok(); });
  }

  // The connection; APP_BUSY when attempts went out but none was accepted in time (the program's listen queue
  // stayed full), APP_NOT_RUNNING when none went out. The attempts still waiting are closed here; one that the
  // program has accepted meanwhile ends at once there.
  Result<Socket> finish() {
    waiting_.clear();
    if (!connected_.ok()) return fail(went_out_ ? errors::APP_BUSY : errors::APP_NOT_RUNNING);
    return std::move(connected_);
  }

 private:
  Clock::time_point deadline_;
  Clock::time_point next_attempt_;
  std::vector<Socket> waiting_;
  bool went_out_ = false;  // an attempt was sent that nobody refused: something holds the port
  Socket connected_;
};

}  // namespace tavik::host
