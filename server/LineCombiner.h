#pragma once
// Combines relay lines that arrive while another thread is writing.
//
// A thread that brings a line either writes it at once or, while another
// thread writes, leaves it queued and waits; the writing thread then hands
// the turn to one of the waiters, which writes everything queued meanwhile
// in one go. Lines are never held back to wait for more, and all lines go
// out in the order they arrived. Each caller returns once its own line has
// been written, so a peer that sends faster than the relay can deliver is
// slowed down by TCP rather than by a growing queue.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

class LineCombiner {
 public:
  // writeAll gets whole lines, each ended by CR LF, and writes them to every
  // receiver; it runs on one thread at a time.
  explicit LineCombiner(std::function<void(std::string_view)> writeAll)
      : writeAll_(std::move(writeAll)) {}

  // Writes line (without its CR LF), possibly together with others', and
  // returns once it has been written. Any thread.
  void Send(std::string_view line);

 private:
  struct Waiter {
    std::condition_variable wake;
    bool done = false;    // its line has been written
    bool writer = false;  // it has been handed the turn to write
  };

  std::function<void(std::string_view)> writeAll_;  // set once
  std::mutex lock_;
  std::string pending_;           // queued lines; guarded by lock_
  std::vector<Waiter*> waiters_;  // whose lines are in pending_; guarded by lock_
  bool writing_ = false;          // a thread has the turn; guarded by lock_
};

}  // namespace nb
