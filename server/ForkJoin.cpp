#include "server/ForkJoin.h"

namespace nb {

ForkJoin::ForkJoin() : thread_([this] { Helper(); }) {}

ForkJoin::~ForkJoin() {
  {
    std::scoped_lock lock(lock_);
    stopping_ = true;
  }
  start_.notify_one();
  thread_.join();
}

void ForkJoin::Run(const std::function<void(int half)>& job) {
  {
    std::scoped_lock lock(lock_);
    job_ = &job;
    helperDone_ = false;
  }
  start_.notify_one();
  job(0);
  std::unique_lock lock(lock_);
  done_.wait(lock, [&] { return helperDone_; });
  job_ = nullptr;
}

void ForkJoin::Helper() {
  std::unique_lock lock(lock_);
  for (;;) {
    start_.wait(lock, [&] { return (job_ != nullptr && !helperDone_) || stopping_; });
    if (stopping_) return;
    const std::function<void(int)>& job = *job_;
    lock.unlock();
    job(1);
    lock.lock();
    helperDone_ = true;
    done_.notify_one();
  }
}

}  // namespace nb
