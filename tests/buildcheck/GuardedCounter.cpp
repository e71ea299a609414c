// Compiled, not run: clang must reject the unguarded access that
// NB_UNGUARDED_ACCESS adds, and accept the file without it. This shows the
// analysis really checks the project's locks.

#include "protocol/CondVar.h"
#include "protocol/Mutex.h"

namespace {

class Counter {
 public:
  void Add() {
    nb::MutexLock lock(lock_);
    ++count_;
    changed_.NotifyAll();
  }

  void WaitForOne() {
    nb::MutexLock lock(lock_);
    while (count_ == 0) changed_.Wait(lock_);
  }

  int Peek() {
#ifdef NB_UNGUARDED_ACCESS
    return count_;
#else
    nb::MutexLock lock(lock_);
    return count_;
#endif
  }

 private:
  nb::Mutex lock_;
  nb::CondVar changed_;
  int count_ NB_GUARDED_BY(lock_) = 0;
};

}  // namespace

int UseCounter() {
  Counter counter;
  counter.Add();
  counter.WaitForOne();
  return counter.Peek();
}
