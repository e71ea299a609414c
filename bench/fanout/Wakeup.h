#pragma once
// Wakes the sender thread when a reader sees a sender's window open. The
// eventfd is written only while the sender actually sleeps, so most acks cost
// one atomic load and no system call.

#include <atomic>

namespace fanout {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // For the sleeper's poll set: readable after a wake.
  int Fd() const { return fd_; }

  // Any thread, after publishing the change the sleeper waits for with a
  // sequentially consistent store.
  void Notify();
  // Any thread: wakes the sleeper whether it is asleep or not (for stopping).
  void NotifyAlways();

  // Sleeper only: Arm before re-checking its condition and polling, Disarm
  // after, then Drain.
  void Arm() { sleeping_.store(true, std::memory_order_seq_cst); }
  void Disarm() { sleeping_.store(false, std::memory_order_seq_cst); }
  void Drain();

 private:
  int fd_ = -1;
  std::atomic<bool> sleeping_{false};
};

}  // namespace fanout
