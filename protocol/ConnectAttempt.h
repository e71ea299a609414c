#pragma once
// One connect, made on a thread of its own so that the thread that asked for
// it stays free: a window goes on painting and serving its relay meanwhile.
//
// The attempt resolves the host, then connects, and ends within its bound
// whatever the network does: a host that never answers fails with the
// timeout failure (10060) once the bound has passed. Cancel gives an attempt
// up at once: a connect under way is shut down, and a name lookup, which
// nothing can cut short, is left to finish on a thread of its own that
// nobody waits for.

#include <netinet/in.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "protocol/CondVar.h"
#include "protocol/Mutex.h"
#include "protocol/Session.h"
#include "protocol/Timeouts.h"

namespace nb {

class ConnectAttempt : public std::enable_shared_from_this<ConnectAttempt> {
 public:
  // Starts connecting to host:port. host is "localhost" in any case (the
  // loopback address), a dotted IPv4 address, or a name to look up (its
  // first IPv4 address). timeout kNoTimeLimit: no bound of its own, so only
  // the system gives up (after about two minutes). Throws
  // ThreadCreationError when no thread can be made. Any thread.
  static std::shared_ptr<ConnectAttempt> Start(const std::string& host, int port,
                                               std::chrono::milliseconds timeout);

  ~ConnectAttempt();
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;

  // True once the attempt has ended with a connection or a failure, unless
  // it was given up. Any thread.
  bool Ended() const NB_EXCLUDES(lock_);
  // Blocks until the attempt has ended or been given up. Any thread.
  void Wait() NB_EXCLUDES(lock_);
  // Runs notify once the attempt has ended: at once, here, if it already
  // has; otherwise on the attempt's thread as it ends. notify must be quick
  // and must not call into the attempt. Once Cancel has returned it is
  // never run, so it may refer to things that go after the Cancel. The
  // owner, once.
  void WhenEnded(std::function<void()> notify) NB_EXCLUDES(lock_);
  // Gives the attempt up: it ends at once, without a result, and a
  // connection it has made is closed. Idempotent. Any thread.
  void Cancel() noexcept NB_EXCLUDES(lock_);
  // The ended attempt's connection, or its failure raised: SocketError,
  // 10060 once the bound has passed, 10061 refused, 11001 host not found.
  // The owner, once, after Ended().
  std::shared_ptr<Session> Take() NB_EXCLUDES(lock_);

 private:
  using Clock = std::chrono::steady_clock;

  explicit ConnectAttempt(std::chrono::milliseconds timeout);
  void Run(const std::string& host, int port);
  // The host's address; a name is looked up on a helper thread, waited for
  // until the bound passes or the attempt is given up.
  in_addr Resolve(const std::string& host) NB_EXCLUDES(lock_);
  void LookUp(const std::string& host) NB_EXCLUDES(lock_);
  // What is left of the bound, never negative; kNoTimeLimit without one.
  std::chrono::milliseconds TimeLeft() const;
  // Keeps the socket where Cancel finds it; false if given up already.
  bool Track(const std::shared_ptr<Session>& session) NB_EXCLUDES(lock_);
  void Finish(std::shared_ptr<Session> session, std::exception_ptr failure) NB_EXCLUDES(lock_);

  const bool bounded_;                // set at construction
  const Clock::time_point deadline_;  // set at construction; used when bounded_
  mutable Mutex lock_;
  CondVar changed_;  // ended, given up, or the lookup done
  bool ended_ NB_GUARDED_BY(lock_) = false;
  bool cancelled_ NB_GUARDED_BY(lock_) = false;
  bool lookedUp_ NB_GUARDED_BY(lock_) = false;
  bool found_ NB_GUARDED_BY(lock_) = false;
  in_addr address_ NB_GUARDED_BY(lock_){};
  // Connecting, then the result.
  std::shared_ptr<Session> session_ NB_GUARDED_BY(lock_);
  std::exception_ptr failure_ NB_GUARDED_BY(lock_);
  std::function<void()> notify_ NB_GUARDED_BY(lock_);
};

}  // namespace nb
