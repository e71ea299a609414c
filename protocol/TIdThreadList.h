#pragma once
// The server's live peer threads, in the order their connections were
// accepted, under one lock.

#include <condition_variable>
#include <mutex>
#include <vector>

namespace nb {

class TIdPeerThread;

class TIdThreadList {
 public:
  // The list, locked for as long as this view lives.
  class Locked {
   public:
    explicit Locked(TIdThreadList& list) : lock_(list.lock_), list_(list) {}
    const std::vector<TIdPeerThread*>& Items() const noexcept { return list_.items_; }
    std::size_t Count() const noexcept { return list_.items_.size(); }
    auto begin() const noexcept { return list_.items_.begin(); }
    auto end() const noexcept { return list_.items_.end(); }

   private:
    friend class TIdTCPServer;
    std::unique_lock<std::mutex> lock_;
    TIdThreadList& list_;
  };

  // Any thread. Holding it blocks accepting and ending peers.
  Locked LockList() { return Locked(*this); }

 private:
  friend class TIdTCPServer;
  std::mutex lock_;
  std::vector<TIdPeerThread*> items_;  // guarded by lock_
  std::condition_variable changed_;    // signalled under lock_ when a peer leaves
};

}  // namespace nb
