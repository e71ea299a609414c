#include "server/ForkJoin.h"

#include <exception>

#include "protocol/ErrorHook.h"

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
  // The helpers use job until they are done, so a failing part 0 still
  // waits for them before its failure leaves this frame.
  std::exception_ptr failure;
  try {
    job(0);
  } catch (...) {
    failure = std::current_exception();
  }
  {
    MutexLock lock(lock_);
    while (running_ != 0) done_.Wait(lock_);
    job_ = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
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
    try {
      job(part);
    } catch (...) {
      // Nobody waits for a helper's failure; its part is left undone and
      // the run goes on.
      ReportCurrentException("send helper");
    }
    lock.Lock();
    if (--running_ == 0) done_.NotifyOne();
  }
}

}  // namespace nb
