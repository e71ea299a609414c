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
// its limit, is dropped. The stall is judged by the socket itself: a send is
// tried, and the kernel's own queue for the peer is read, before a peer is
// dropped, so a client that reads, however slowly, keeps its place.
// See docs/threads.md for the locks a write takes and their order.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "protocol/InputBuffer.h"
#include "protocol/Mutex.h"
#include "protocol/Outbox.h"
#include "protocol/Socket.h"
#include "protocol/Timeouts.h"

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
  // The peer has ended its side of the stream: nothing more comes in, while
  // what is queued for it still goes out (see CloseWhenSent). Any thread.
  void EndInput() noexcept { inputEnded = true; }
  std::atomic<bool> inputEnded{false};  // any thread
  // Close() that resets the connection and forgets what is queued. Any thread.
  void Abort() noexcept NB_EXCLUDES(writeLock_);

  // A client connection's write: every byte, waiting at most timeout in all
  // for the socket to take them (kNoTimeLimit: as long as it takes). Any
  // thread.
  Socket::Result SendAll(std::string_view bytes, std::chrono::milliseconds timeout = kNoTimeLimit)
      NB_EXCLUDES(writeLock_);

  // Gives the session an outbox, held until Release; the session is dropped
  // once it has taken no byte for stallBound while bytes wait (kNoTimeLimit:
  // never). Before other threads use the session. The sender must outlive
  // the session's use of it.
  void UseOutbox(OutboxSender& sender, std::size_t limit, std::chrono::milliseconds stallBound)
      NB_EXCLUDES(writeLock_);
  bool HasOutbox() const noexcept { return sender_ != nullptr; }
  // The sender's generation when UseOutbox ran (see OutboxSender::CloseAll).
  // Any thread.
  std::uint64_t Generation() const noexcept { return generation_; }

  // Queues runs of bytes that others write to this peer, in order, without
  // sending them (see Flush). False when the session is closed, or when the
  // queue passes the limit, which drops the peer. Any thread.
  bool Queue(std::span<const Outbox::Chunk> runs, Clock::time_point now) NB_EXCLUDES(writeLock_);
  bool Queue(const Outbox::Chunk& run, Clock::time_point now) NB_EXCLUDES(writeLock_) {
    return Queue(std::span(&run, 1), now);
  }
  // Queues the connection's own bytes and flushes. kind Raw: they go out as
  // they are, even on a WebSocket connection. Any thread.
  Socket::Result Write(std::string_view bytes, Outbox::Kind kind = Outbox::Kind::Line)
      NB_EXCLUDES(writeLock_) {
    return Put(bytes, kind, false);
  }
  // Write(bytes, Raw) as the last bytes the connection sends (a WebSocket
  // close frame): what anyone queues later is dropped. Any thread.
  Socket::Result WriteLast(std::string_view bytes) NB_EXCLUDES(writeLock_) {
    return Put(bytes, Outbox::Kind::Raw, true);
  }
  // From now on lines go out in WebSocket frames (see Outbox). Before the
  // hold ends and before any line is sent. Any thread.
  void UseWebSocket() NB_EXCLUDES(writeLock_);
  // Ends the hold: what others queued meanwhile follows the own bytes. Any
  // thread.
  void Release() NB_EXCLUDES(writeLock_);
  // Hands the socket what it takes now, without waiting, and leaves the rest
  // to the sender. A failed send closes the session; the result tells how.
  // Any thread.
  Socket::Result Flush() NB_EXCLUDES(writeLock_);
  // Closes the session once its outbox has gone out (at once if it is
  // empty); the sender drops it if it stalls meanwhile. Any thread.
  void CloseWhenSent() NB_EXCLUDES(writeLock_);

  // For the sender, on its own thread. Flushes what the socket takes now;
  // true while bytes still wait, false once the session needs no more
  // watching (all sent, or closed).
  bool FlushWatched() NB_EXCLUDES(writeLock_);
  // Drops the session if it has made no progress for its stall bound while
  // bytes wait; true if it did. Once bytes have waited kProbeAfter, it
  // looks for progress that the sender was not told of, at most once per
  // kProbeAfter: it tries a send, and reads whether the kernel's own queue
  // for the peer has shrunk.
  bool DropIfStalled(Clock::time_point now) NB_EXCLUDES(writeLock_);
  static constexpr std::chrono::seconds kProbeAfter{1};
  // The sender no longer watches the session.
  void Unwatch() NB_EXCLUDES(writeLock_);

 private:
  Socket::Result Put(std::string_view bytes, Outbox::Kind kind, bool last) NB_EXCLUDES(writeLock_);
  // Gives the session to the sender after FlushLocked asked for it; a
  // failure drops the session and is thrown on.
  void HandOver() NB_EXCLUDES(writeLock_);
  Socket::Result FlushLocked(bool& watch) NB_REQUIRES(writeLock_);
  void DropLocked() noexcept NB_REQUIRES(writeLock_);
  void AfterFailedSend(const Socket::Result& result) noexcept NB_REQUIRES(writeLock_);

  Mutex writeLock_;  // one writer at a time
  Outbox outbox_ NB_GUARDED_BY(writeLock_);
  bool watched_ NB_GUARDED_BY(writeLock_) = false;  // the sender holds the session
  bool closeWhenSent_ NB_GUARDED_BY(writeLock_) = false;
  // The kernel's queue for the peer when last looked at (-1: not yet).
  long kernelQueued_ NB_GUARDED_BY(writeLock_) = -1;
  Clock::time_point nextProbe_ NB_GUARDED_BY(writeLock_){};
  OutboxSender* sender_ = nullptr;                       // set before the session is shared
  std::size_t limit_ = 0;                                // set before the session is shared
  std::chrono::milliseconds stallBound_ = kNoTimeLimit;  // set before the session is shared
  std::uint64_t generation_ = 0;                         // set before the session is shared
};

}  // namespace nb
