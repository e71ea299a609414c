#include "client/SyncQueue.h"

#include <utility>

namespace nb {

void SyncQueue::SetWaker(std::function<void()> waker) {
  std::shared_ptr<const std::function<void()>> next;
  if (waker) next = std::make_shared<const std::function<void()>>(std::move(waker));
  std::lock_guard<std::mutex> hold(lock_);
  waker_ = std::move(next);
}

void SyncQueue::RunPending() {
  std::unique_lock<std::mutex> lock(lock_);
  uiThread_ = std::this_thread::get_id();
  RunQueued(lock, pending_.size());
}

void SyncQueue::RunQueued(std::unique_lock<std::mutex>& lock, std::size_t limit) {
  // One at a time rather than a swapped-out batch: a call that itself runs
  // the queue (a modal dialog, say) then still meets the older calls first.
  for (; limit > 0 && !pending_.empty(); --limit) {
    Pending* item = pending_.front();
    pending_.pop_front();
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*item->call)();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    item->failure = std::move(failure);
    item->done = true;
    // Under the lock: the waiting thread cannot leave, and take item's
    // storage with it, before this is done.
    callDone_.notify_all();
  }
}

void SyncQueue::Synchronize(std::function<void()> call) {
  Pending item{&call, nullptr, false};
  std::shared_ptr<const std::function<void()>> waker;
  {
    std::unique_lock<std::mutex> lock(lock_);
    if (uiThread_ == std::this_thread::get_id()) {
      lock.unlock();
      call();
      return;
    }
    pending_.push_back(&item);
    waker = waker_;
    uiWake_.notify_all();
  }
  // Outside the lock: the waker posts to a toolkit that takes locks of its own.
  if (waker) {
    try {
      (*waker)();
    } catch (...) {
      // The call stays queued; the UI thread runs it on its next pass.
    }
  }
  std::unique_lock<std::mutex> lock(lock_);
  callDone_.wait(lock, [&] { return item.done; });
  if (item.failure) std::rethrow_exception(item.failure);
}

bool SyncQueue::WaitWhileRunning(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  const bool limited = timeout != kForever;
  const auto deadline = limited ? std::chrono::steady_clock::now() + timeout
                                : std::chrono::steady_clock::time_point{};
  std::unique_lock<std::mutex> lock(lock_);
  uiThread_ = std::this_thread::get_id();
  for (;;) {
    RunQueued(lock);
    if (done()) return true;
    if (!limited) {
      uiWake_.wait(lock);
    } else if (uiWake_.wait_until(lock, deadline) == std::cv_status::timeout) {
      RunQueued(lock);
      return done();
    }
  }
}

void SyncQueue::Signal(const std::function<void()>& change) {
  std::lock_guard<std::mutex> hold(lock_);
  change();
  // Under the lock, so that a waiter that has seen the change may destroy the
  // queue: nothing here touches it after the unlock.
  uiWake_.notify_all();
}

SyncQueue& MainSyncQueue() {
  static SyncQueue* const queue = new SyncQueue;
  return *queue;
}

}  // namespace nb
