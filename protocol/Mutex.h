#pragma once
// A mutex that clang's thread-safety analysis knows, and its scoped lock.
// Use these instead of std::mutex for every lock that guards shared fields,
// so that a field touched without its lock fails the clang builds.

#include <mutex>

#include "protocol/ThreadSafety.h"

namespace nb {

class CondVar;

class NB_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Any thread. Prefer MutexLock, which cannot forget to unlock.
  void Lock() NB_ACQUIRE() { mutex_.lock(); }
  void Unlock() NB_RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex for its scope. Unlock and Lock let a scope step out of the
// lock for a while (to call out, or to send) and take it back.
class NB_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) NB_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() NB_RELEASE() {
    if (held_) mutex_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() NB_RELEASE() {
    held_ = false;
    mutex_.Unlock();
  }
  void Lock() NB_ACQUIRE() {
    mutex_.Lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;  // this scope's own; never shared
};

}  // namespace nb
