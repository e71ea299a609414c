#pragma once
// A TCP connection with line reads and writes.
//
// Lines go out followed by CR LF; on receipt an LF ends a line and one CR
// before it is dropped. Bytes pass unchanged both ways.
//
// Threads: one thread reads a connection (ReadLn), and a new reading thread
// takes over only after the previous one has finished; any thread may write
// (WriteLn), ask Connected or close it. Each WriteLn is one send sequence
// under the session's write lock, so lines of different writers never
// interleave byte by byte; which line goes first is the callers' affair.
// A local close never pulls the socket or the input buffer from under a
// thread that is using them: each socket's state lives in a Session that a
// read or write holds for its whole duration.
//
// A server peer connection writes through its session's outbox and never
// waits for the peer (see Session); a client connection's WriteLn returns
// once the socket has taken the whole line, or fails once WriteTimeout has
// passed without that.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/HttpRequestHead.h"
#include "protocol/Mutex.h"
#include "protocol/Session.h"
#include "protocol/Timeouts.h"
#include "protocol/WebSocketReader.h"

namespace nb {

class TIdTCPConnection {
 public:
  static constexpr int kDefaultMaxLineLength = 16384;
  static constexpr int kDefaultRecvBufferSize = 32768;

  // Without a socket.
  TIdTCPConnection() = default;
  // On an accepted descriptor, which it owns from now on.
  explicit TIdTCPConnection(int fd);
  virtual ~TIdTCPConnection();
  TIdTCPConnection(const TIdTCPConnection&) = delete;
  TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

  // Sends text followed by CR LF. On a client connection, a line that the
  // socket has not taken within WriteTimeout fails with SocketError 10060
  // and closes the connection: part of the line may have gone, and the
  // stream cannot go on from half a line. Any thread.
  void WriteLn(std::string_view text);
  // Sends bytes as they are, even on a WebSocket connection: an HTTP
  // response. Any thread.
  void WriteRaw(std::string_view bytes);
  // Reads a request head into head, waiting at most timeout in all: the
  // outcome of its parse, NeedMore when the time ran out first. The bytes
  // after a complete head stay for the reads that follow. Fails with
  // ConnectionClosedError when the peer closes first. The reading thread
  // only.
  HttpRequestHead::Outcome ReadRequestHead(HttpRequestHead& head,
                                           std::chrono::milliseconds timeout);
  // Makes a server peer a WebSocket connection (see above), for the reads
  // and writes that follow. The reading thread, after the upgrade's
  // response was written and before the outbox's hold ends.
  void UseWebSocket();
  // The next line without its terminator. The terminator must be LF (empty
  // means LF). timeout kDefaultTimeout means ReadTimeout, which fails with
  // ReadTimeoutError when it runs out; with a timeout of the caller's own, a
  // wait that ends with nothing to read gives the empty text. maxLength -1
  // means MaxLineLength. The reading thread only.
  std::string ReadLn(std::string_view terminator = {},
                     std::chrono::milliseconds timeout = kDefaultTimeout, int maxLength = -1);
  // ReadLn into a string the caller keeps, so a reading loop reuses its
  // storage instead of allocating a string per line. The reading thread only.
  void ReadLnInto(std::string& line, std::string_view terminator = {},
                  std::chrono::milliseconds timeout = kDefaultTimeout, int maxLength = -1);
  // The next line, if a whole one is buffered or arrives within timeout
  // (0: only what the socket already holds): true with the line, which may
  // be empty; false, with line empty, when none came. Unlike ReadLn it tells
  // an empty line from no line, so a reader can take every line that is
  // there and stop at the first wait. Fails as ReadLn does. The reading
  // thread only.
  bool TryReadLn(std::string& line, std::chrono::milliseconds timeout, int maxLength = -1);
  // True while there is an open socket and no close has been seen; never
  // reads from the socket. Any thread.
  bool Connected();
  // Local close: every thread waiting on the socket wakes with a failure; the
  // input buffer keeps its complete lines. Any thread.
  void Close() noexcept;
  // Close() once what the outbox holds has gone out. Any thread.
  void CloseWhenSent();
  // The current socket's session, or null; for writers that queue bytes now
  // and send them after letting go of a lock. Any thread.
  std::shared_ptr<Session> CurrentSession() const NB_EXCLUDES(sessionLock_);

  // Settings; set them before other threads use the connection.
  int MaxLineLength = kDefaultMaxLineLength;
  // How long a read waits for its line by default: kNoTimeLimit, or as ever
  // 0 (or less), for without limit.
  std::chrono::milliseconds ReadTimeout = kNoTimeLimit;
  int RecvBufferSize = kDefaultRecvBufferSize;
  // How long a client connection's WriteLn may wait for the socket to take
  // its line: kNoTimeLimit for as long as the peer makes it. A peer
  // connection never waits, so this does not apply to it.
  std::chrono::milliseconds WriteTimeout = kNoTimeLimit;

 protected:
  // A new socket with an empty input buffer and a clear closed mark. The
  // previous session, if any, stays valid for whoever still holds it.
  void Attach(int fd) NB_EXCLUDES(sessionLock_);
  // The same for a socket already wrapped in its session.
  void Attach(std::shared_ptr<Session> session) NB_EXCLUDES(sessionLock_);
  // Drops the session after closing it; the connection then has no socket.
  void Detach() noexcept NB_EXCLUDES(sessionLock_);

 private:
  void Send(std::string_view bytes, Outbox::Kind kind);
  // TryReadLn on a WebSocket connection.
  bool TryReadMessage(Session& session, std::string& line, std::chrono::milliseconds wait,
                      bool ownTimeout);
  // Bytes: more input arrived. Nothing: the wait (at most wait) ended with
  // none. Ended: the peer closed or the connection was aborted while
  // keepPartial holds input back (the start of a line); the next receive
  // reports the end. Otherwise an end fails: the peer's close is
  // ConnectionClosedError, an abort its SocketError.
  enum class Received { Bytes, Nothing, Ended };
  Received ReceiveMore(Session& session, std::chrono::milliseconds wait, bool keepPartial);
  // Answers a close or a failure with a close frame and ends the input.
  [[noreturn]] void EndWebSocket(Session& session, std::uint16_t code, std::string_view reason);
  // The session as the reading thread last saw it, looked up again only
  // when Attach or Detach has run since, so a read takes no lock.
  Session* ReaderSession() {
    if (sessionGeneration_.load(std::memory_order_acquire) != readerGeneration_) RefreshReader();
    return readerSession_.get();
  }
  void RefreshReader() NB_EXCLUDES(sessionLock_);

  mutable Mutex sessionLock_;
  std::shared_ptr<Session> session_ NB_GUARDED_BY(sessionLock_);
  std::atomic<unsigned> sessionGeneration_{0};  // bumped under sessionLock_ on every change
  std::shared_ptr<Session> readerSession_;      // the reading thread only
  unsigned readerGeneration_ = ~0u;             // the reading thread only
  std::unique_ptr<WebSocketReader> webSocket_;  // the reading thread only
};

}  // namespace nb
