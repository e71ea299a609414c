#include "server/ForkJoin.h"

namespace nb {

ForkJoin::ForkJoin(unsigned helpers) {
  threads_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { Helper(i + 1); });
}

ForkJoin::~ForkJoin() {
  {
    std::scoped_lock lock(lock_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ForkJoin::Run(const std::function<void(unsigned part)>& job) {
  if (threads_.empty()) {
    job(0);
    return;
  }
  {
    std::scoped_lock lock(lock_);
    job_ = &job;
    running_ = static_cast<unsigned>(threads_.size());
    ++round_;
  }
  start_.notify_all();
  job(0);
  std::unique_lock lock(lock_);
  done_.wait(lock, [&] { return running_ == 0; });
  job_ = nullptr;
}

void ForkJoin::Helper(unsigned part) {
  unsigned long long seen = 0;
  std::unique_lock lock(lock_);
  for (;;) {
    start_.wait(lock, [&] { return round_ != seen || stopping_; });
    if (stopping_) return;
    seen = round_;
    const std::function<void(unsigned)>& job = *job_;
    lock.unlock();
    job(part);
    lock.lock();
    if (--running_ == 0) done_.notify_one();
  }
}

}  // namespace nb
