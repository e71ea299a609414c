#pragma once
// Runs one job in parts at once: one part on the calling thread and one on
// each helper thread, and returns when all are done. The relay's writer uses
// it so that the sends of one batch to many peers use every core the
// machine has; on one core it has no helpers and runs the job alone.

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "protocol/CondVar.h"
#include "protocol/Mutex.h"

namespace nb {

class ForkJoin {
 public:
  // Helpers for a machine with this many cores: one fewer than the cores,
  // and no more than kMaxHelpers: past that, waking them costs more than the
  // sends of one batch that they would share.
  static constexpr unsigned kMaxHelpers = 7;
  static unsigned HelpersFor(unsigned cores) {
    return cores > 1 ? std::min(cores - 1, kMaxHelpers) : 0;
  }

  // Starts the helper threads (HelpersFor the machine's cores by default).
  explicit ForkJoin(unsigned helpers = HelpersFor(std::thread::hardware_concurrency()));
  // Ends the helper threads.
  ~ForkJoin();
  ForkJoin(const ForkJoin&) = delete;
  ForkJoin& operator=(const ForkJoin&) = delete;

  // The number of parts that Run splits a job into.
  unsigned Parts() const noexcept { return static_cast<unsigned>(threads_.size()) + 1; }
  // Runs job(part) for every part from 0 to Parts() - 1 at once, part 0 on
  // the calling thread. A helper's part that throws is reported and left
  // undone; part 0's exception comes out of Run once every helper is done.
  // One caller at a time.
  void Run(const std::function<void(unsigned part)>& job);

 private:
  void Helper(unsigned part);

  Mutex lock_;
  CondVar start_;  // a run began, or stopping
  CondVar done_;   // the last helper finished its part
  const std::function<void(unsigned)>* job_ NB_GUARDED_BY(lock_) =
      nullptr;                                         // set while a run is on
  unsigned long long round_ NB_GUARDED_BY(lock_) = 0;  // counts runs
  unsigned running_ NB_GUARDED_BY(lock_) = 0;          // helpers still at it
  bool stopping_ NB_GUARDED_BY(lock_) = false;
  // Filled by the constructor, joined by the destructor, and unchanged in
  // between; last, so the helpers start once the rest exists.
  std::vector<std::thread> threads_;
};

}  // namespace nb
