#pragma once
// Runs one job in two halves at once: one on a helper thread of its own,
// one on the calling thread, and returns when both are done. The relay's
// writer uses it so that the sends of one batch to many peers use both of
// the machine's cores.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nb {

class ForkJoin {
 public:
  ForkJoin();
  // Ends the helper thread.
  ~ForkJoin();
  ForkJoin(const ForkJoin&) = delete;
  ForkJoin& operator=(const ForkJoin&) = delete;

  // Runs job(1) on the helper and job(0) here; job must not throw. One
  // caller at a time.
  void Run(const std::function<void(int half)>& job);

 private:
  void Helper();

  std::mutex lock_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;  // guarded by lock_; set while a run is on
  bool helperDone_ = false;                        // guarded by lock_
  bool stopping_ = false;                          // guarded by lock_
  std::thread thread_;                             // last: starts once the rest exists
};

}  // namespace nb
