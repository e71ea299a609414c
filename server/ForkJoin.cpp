#include "server/ForkJoin.h"

namespace nb {

ForkJoin::ForkJoin(unsigned helpers) {
  threads_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { Helper(i + 1); });
}

ForkJoin::~ForkJoin() {
  {
    MutexLock lock(lock_);
    stopping_ = true;
  }
  start_.NotifyAll();
  for (std::thread& thread : threads_) thread.join();
}

void ForkJoin::Run(const std::function<void(unsigned part)>& job) {
  if (threads_.empty()) {
    job(0);
    return;
  }
  {
    MutexLock lock(lock_);
    job_ = &job;
    running_ = static_cast<unsigned>(threads_.size());
    ++round_;
  }
  start_.NotifyAll();
  job(0);
  MutexLock lock(lock_);
  while (running_ != 0) done_.Wait(lock_);
  job_ = nullptr;
}

void ForkJoin::Helper(unsigned part) {
  unsigned long long seen = 0;
  MutexLock lock(lock_);
  for (;;) {
    while (round_ == seen && !stopping_) start_.Wait(lock_);
    if (stopping_) return;
    seen = round_;
    const std::function<void(unsigned)>& job = *job_;
    lock.Unlock();
    job(part);
    lock.Lock();
    if (--running_ == 0) done_.NotifyOne();
  }
}

}  // namespace nb
