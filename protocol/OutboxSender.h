#pragma once
// Sends what peer sockets did not take at once, from a thread of its own.
//
// A peer whose socket is full is watched with epoll until it is writable;
// the rest of its outbox then goes out from here, so no writer ever waits
// for it. Every watched peer is checked about every kCheckInterval: one that
// has taken no byte for its stall bound while bytes wait is dropped.
// See docs/threads.md for where the sender thread sits among the relay's threads.

#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "protocol/Mutex.h"

namespace nb {

class Session;

class OutboxSender {
 public:
  static constexpr std::chrono::milliseconds kCheckInterval{100};

  // Starts the thread. Throws SocketError if the system has no descriptors.
  OutboxSender();
  // Drops what it still watches and ends the thread.
  ~OutboxSender();
  OutboxSender(const OutboxSender&) = delete;
  OutboxSender& operator=(const OutboxSender&) = delete;

  // Takes over a session whose socket did not take all its outbox. Called by
  // the session only, once per spell of waiting bytes. Any thread.
  void Watch(std::shared_ptr<Session> session) NB_EXCLUDES(lock_);
  // Closes every session that took its outbox (Session::UseOutbox) before
  // this call, whether watched now or handed over later; for a server that
  // stops. A session begun after the call is never touched by it, so a
  // stop's close-all cannot reach a peer of the start that follows. Any
  // thread.
  void CloseAll() NB_EXCLUDES(lock_);
  // The number a session begun now carries; CloseAll closes the sessions
  // whose number is below the one it leaves. Any thread.
  std::uint64_t Generation() NB_EXCLUDES(lock_);

 private:
  void Run() NB_EXCLUDES(lock_);
  void Wake() noexcept;
  void TakeIncoming() NB_EXCLUDES(lock_);
  void Sent(std::uint64_t tag);
  void CheckStalls(std::chrono::steady_clock::time_point now);
  using Watched = std::unordered_map<std::uint64_t, std::shared_ptr<Session>>;
  // Stops watching; unwatch tells the session too, unless it has already
  // left the watch by itself.
  void Forget(Watched::iterator it, bool unwatch);

  int epoll_ = -1;  // set once
  int wake_ = -1;   // eventfd; set once

  Mutex lock_;
  std::vector<std::shared_ptr<Session>> incoming_ NB_GUARDED_BY(lock_);
  // Sessions whose generation is below this were closed by a stop.
  std::uint64_t generation_ NB_GUARDED_BY(lock_) = 0;
  bool stopping_ NB_GUARDED_BY(lock_) = false;

  // The sender thread only. A tag names one spell of watching, so an event
  // that arrives for a spell already over finds nothing.
  Watched watched_;
  std::uint64_t nextTag_ = 1;
  std::uint64_t closedBelow_ = 0;  // generation_ as last acted on

  std::thread thread_;  // last: starts once the rest exists
};

}  // namespace nb
