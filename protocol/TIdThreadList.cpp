/*
 * Keeps the live peers and the ended-but-unjoined ones under one mutex. Add registers a peer while
 * its thread starts, Remove moves it to the finished list and wakes WaitEmpty, and TakeFinished
 * hands those peers to whoever joins and frees them.
 */
#include "protocol/TIdThreadList.h"

#include <algorithm>

#include "protocol/TIdPeerThread.h"

namespace nb {

TIdThreadList::Locked::Locked(TIdThreadList& list) : list_(list) { list_.lock_.Lock(); }

TIdThreadList::Locked::~Locked() { list_.lock_.Unlock(); }

// The analysis cannot tie list_.lock_ to the lock this view acquired under
// the caller's name for it; a Locked holds that lock for its whole life.
const std::vector<TIdPeerThread*>& TIdThreadList::Locked::Items() const noexcept
    NB_NO_THREAD_SAFETY_ANALYSIS {
  return list_.items_;
}

std::size_t TIdThreadList::Count() {
  MutexLock lock(lock_);
  return items_.size();
}

void TIdThreadList::Add(TIdPeerThread& peer, const std::function<void()>& start) {
  MutexLock lock(lock_);
  items_.push_back(&peer);
  try {
    start();
  } catch (...) {
    // start ran under the lock, so the peer pushed above is still last.
    items_.pop_back();
    throw;
  }
}

std::unique_ptr<TIdTCPConnection> TIdThreadList::Remove(TIdPeerThread& peer) {
  MutexLock lock(lock_);
  items_.erase(std::find(items_.begin(), items_.end(), &peer));
  finished_.push_back(&peer);
  changed_.NotifyAll();
  // The connection leaves with the caller, who frees it once the lock is released.
  return std::move(peer.connection_);
}

std::vector<TIdPeerThread*> TIdThreadList::TakeFinished() {
  std::vector<TIdPeerThread*> finished;
  MutexLock lock(lock_);
  // Swapping empties finished_, so each ended peer is handed out only once.
  finished.swap(finished_);
  return finished;
}

bool TIdThreadList::WaitEmpty(Clock::time_point deadline, Clock::duration interval,
                              const std::function<void()>& between) {
  for (;;) {
    {
      MutexLock lock(lock_);
      // With between set, each wait is capped at interval: with a deadline 5 s away and a 10 ms
      // interval, it wakes every 10 ms to run between outside the lock.
      const auto slice = between ? std::min(deadline, Clock::now() + interval) : deadline;
      while (!items_.empty()) {
        if (!changed_.WaitUntil(lock_, slice)) break;
      }
      if (items_.empty()) return true;
    }
    if (Clock::now() >= deadline) return false;
    if (between) between();
  }
}

}  // namespace nb
