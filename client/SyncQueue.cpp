#include "client/SyncQueue.h"

#include <cassert>
#include <utility>

#include "protocol/ErrorHook.h"

namespace nb {

void SyncQueue::SetWaker(std::function<void()> waker) {
  std::shared_ptr<const std::function<void()>> next;
  if (waker) next = std::make_shared<const std::function<void()>>(std::move(waker));
  MutexLock lock(lock_);
  waker_ = std::move(next);
}

void SyncQueue::BindUiThread() {
  const std::thread::id self = std::this_thread::get_id();
  // A second thread running the queue would run calls beside the first, and
  // Synchronize would run a call at once on the wrong one.
  assert((uiThread_ == std::thread::id() || uiThread_ == self) &&
         "SyncQueue run off its UI thread");
  uiThread_ = self;
}

void SyncQueue::RunPending() {
  MutexLock lock(lock_);
  BindUiThread();
  RunQueued(pending_.size());
}

void SyncQueue::RunQueued(std::size_t limit) {
  // One at a time rather than a swapped-out batch: a call that itself runs
  // the queue (a modal dialog, say) then still meets the older calls first.
  for (; limit > 0 && !pending_.empty(); --limit) {
    Pending* item = pending_.front();
    pending_.pop_front();
    lock_.Unlock();
    std::exception_ptr failure;
    try {
      (*item->call)();
    } catch (...) {
      // Not lost: the thread that handed the call over raises it again.
      failure = std::current_exception();
    }
    lock_.Lock();
    item->failure = std::move(failure);
    item->done = true;
    // Under the lock: the waiting thread cannot leave, and take item's
    // storage with it, before this is done.
    callDone_.NotifyAll();
  }
}

void SyncQueue::Synchronize(std::function<void()> call) {
  Pending item{&call, nullptr, false};
  std::shared_ptr<const std::function<void()>> waker;
  {
    MutexLock lock(lock_);
    if (uiThread_ == std::this_thread::get_id()) {
      lock.Unlock();
      call();
      return;
    }
    pending_.push_back(&item);
    waker = waker_;
    uiWake_.NotifyAll();
  }
  // Outside the lock: the waker posts to a toolkit that takes locks of its own.
  if (waker) {
    try {
      (*waker)();
    } catch (...) {
      // The call stays queued; the UI thread runs it on its next pass.
      ReportCurrentException("UI thread's waker");
    }
  }
  MutexLock lock(lock_);
  while (!item.done) callDone_.Wait(lock_);
  if (item.failure) std::rethrow_exception(item.failure);
}

bool SyncQueue::WaitWhileRunning(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  const bool limited = timeout != kNoTimeLimit;
  const auto deadline = limited ? std::chrono::steady_clock::now() + timeout
                                : std::chrono::steady_clock::time_point{};
  MutexLock lock(lock_);
  BindUiThread();
  for (;;) {
    RunQueued();
    if (done()) return true;
    if (!limited) {
      uiWake_.Wait(lock_);
    } else if (!uiWake_.WaitUntil(lock_, deadline)) {
      RunQueued();
      return done();
    }
  }
}

void SyncQueue::Signal(const std::function<void()>& change) {
  MutexLock lock(lock_);
  change();
  // Under the lock, so that a waiter that has seen the change may destroy the
  // queue: nothing here touches it after the unlock.
  uiWake_.NotifyAll();
}

SyncQueue& MainSyncQueue() {
  static SyncQueue* const queue = new SyncQueue;
  return *queue;
}

}  // namespace nb
