#pragma once
// The server's live peer threads, in the order their connections were
// accepted, and the ended ones not yet joined, under one lock.
//
// Peers enter with Add as they start and leave with Remove as they end;
// whoever needs the live peers to stay put while it walks them (a write to
// all of them, a stop closing them) holds a Locked view.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "protocol/CondVar.h"
#include "protocol/Mutex.h"

namespace nb {

class TIdPeerThread;
class TIdTCPConnection;

class TIdThreadList {
 public:
  using Clock = std::chrono::steady_clock;

  // The live peers, locked for as long as this view lives: no peer comes or
  // goes meanwhile. Any thread; it blocks accepting and ending peers, so
  // hold it briefly and call no handler under it.
  class NB_SCOPED_CAPABILITY Locked {
   public:
    explicit Locked(TIdThreadList& list) NB_ACQUIRE(list.lock_);
    ~Locked() NB_RELEASE();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    const std::vector<TIdPeerThread*>& Items() const noexcept;
    std::size_t Count() const noexcept { return Items().size(); }
    auto begin() const noexcept { return Items().begin(); }
    auto end() const noexcept { return Items().end(); }

   private:
    TIdThreadList& list_;
  };

  TIdThreadList() = default;
  TIdThreadList(const TIdThreadList&) = delete;
  TIdThreadList& operator=(const TIdThreadList&) = delete;

  // How many peers are live now. Any thread.
  std::size_t Count() NB_EXCLUDES(lock_);

  // Adds peer last and runs start under the lock, so that the peer cannot
  // leave (and be joined) before start has returned. A start that throws
  // takes the peer out again; the exception goes on. Any thread.
  void Add(TIdPeerThread& peer, const std::function<void()>& start) NB_EXCLUDES(lock_);
  // Takes an ended peer out and keeps it for TakeFinished. Hands back its
  // connection, which nobody can reach through the list any more, so the
  // caller frees it outside the lock. The peer's own thread.
  std::unique_ptr<TIdTCPConnection> Remove(TIdPeerThread& peer) NB_EXCLUDES(lock_);
  // The peers removed since the last call; the caller joins and frees them.
  // Any thread.
  std::vector<TIdPeerThread*> TakeFinished() NB_EXCLUDES(lock_);

  // Waits until no peer is live or deadline has passed; true if none is.
  // While it waits, between (if set) runs about every interval, outside the
  // lock, so that work the peers wait for can go on. Any thread but a peer's.
  bool WaitEmpty(Clock::time_point deadline, Clock::duration interval,
                 const std::function<void()>& between) NB_EXCLUDES(lock_);

 private:
  Mutex lock_;
  CondVar changed_;                                         // a peer left
  std::vector<TIdPeerThread*> items_ NB_GUARDED_BY(lock_);  // live, in accept order
  // Ended peers whose threads are not yet joined.
  std::vector<TIdPeerThread*> finished_ NB_GUARDED_BY(lock_);
};

}  // namespace nb
