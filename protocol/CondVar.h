#pragma once
// A condition variable that waits on an nb::Mutex. The waits require the
// mutex held, so the analysis sees the guarded fields tested around them:
// write the condition as a loop in the caller,
//   while (!ready_) changed_.Wait(lock_);
// not as a predicate lambda, whose body the analysis checks on its own.

#include <chrono>
#include <condition_variable>

#include "protocol/Mutex.h"

namespace nb {

class CondVar {
 public:
  // Any thread holding mutex. Returns after a notify or spuriously; the
  // mutex is held again on return.
  void Wait(Mutex& mutex) NB_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();
  }

  // As Wait, but gives up at deadline: false once it has passed.
  bool WaitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) NB_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    bool notified = changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return notified;
  }

  // Any thread, with or without the mutex.
  void NotifyOne() noexcept { changed_.notify_one(); }
  void NotifyAll() noexcept { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace nb
