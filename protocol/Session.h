#pragma once
// One socket and what the line layer keeps for it, shared by every thread
// that uses the connection: a local close never pulls it from under a thread
// that still holds it.
//
// Writes go one of two ways. A client connection sends each line at once and
// waits until the socket has taken it. A server peer connection has an
// outbox: a write queues its bytes and hands the socket what it takes without
// waiting; what is left is sent by the server's OutboxSender once the socket
// is writable. So no thread ever waits on a peer that reads slowly, and a
// peer that takes nothing for the stall bound, or lets its outbox grow past
// its limit, is dropped.
// See docs/threads.md for the locks a write takes and their order.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "protocol/InputBuffer.h"
#include "protocol/Outbox.h"
#include "protocol/Socket.h"

namespace nb {

class OutboxSender;

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Clock = Outbox::Clock;

  // Takes ownership of an open descriptor.
  explicit Session(int fd) : socket(fd) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Socket socket;
  std::atomic<bool> closedMark{false};  // any thread
  InputBuffer input;                    // the reading thread only

  // Sets the closed mark and shuts the socket down. Any thread.
  void Close() noexcept;
  // Close() that resets the connection and forgets what is queued. Any thread.
  void Abort() noexcept;

  // A client connection's write: every byte, waiting up to timeoutMs (< 0:
  // without limit) for the socket to take them. Any thread.
  Socket::Result SendAll(std::string_view bytes, int timeoutMs);

  // Gives the session an outbox, held until Release. Before other threads
  // use the session. The sender must outlive the session's use of it.
  void UseOutbox(OutboxSender& sender, std::size_t limit, Clock::duration stallBound);
  bool HasOutbox() const noexcept { return sender_ != nullptr; }

  // Queues bytes that others write to this peer, without sending them (see
  // Flush). False when the session is closed, or when the queue passes the
  // limit, which drops the peer. Any thread.
  bool Queue(const Outbox::Chunk& bytes, Clock::time_point now);
  // Queues the connection's own bytes and flushes. Any thread.
  Socket::Result Write(std::string_view bytes);
  // Ends the hold: what others queued meanwhile follows the own bytes. Any
  // thread.
  void Release();
  // Hands the socket what it takes now, without waiting, and leaves the rest
  // to the sender. A failed send closes the session; the result tells how.
  // Any thread.
  Socket::Result Flush();
  // Closes the session once its outbox has gone out (at once if it is
  // empty); the sender drops it if it stalls meanwhile. Any thread.
  void CloseWhenSent();

  // For the sender, on its own thread. Flushes what the socket takes now;
  // true while bytes still wait, false once the session needs no more
  // watching (all sent, or closed).
  bool FlushWatched();
  // Drops the session if it has made no progress for its stall bound while
  // bytes wait; true if it did.
  bool DropIfStalled(Clock::time_point now);
  // The sender no longer watches the session.
  void Unwatch();

 private:
  // With writeLock_ held.
  Socket::Result FlushLocked(bool& watch);
  void DropLocked() noexcept;
  void AfterFailedSend(const Socket::Result& result) noexcept;

  std::mutex writeLock_;            // one writer at a time; guards the fields below
  Outbox outbox_;                   // guarded by writeLock_
  bool watched_ = false;            // guarded by writeLock_: the sender holds the session
  bool closeWhenSent_ = false;      // guarded by writeLock_
  OutboxSender* sender_ = nullptr;  // set before the session is shared
  std::size_t limit_ = 0;           // set before the session is shared
  Clock::duration stallBound_{};    // set before the session is shared; 0: none
};

}  // namespace nb
