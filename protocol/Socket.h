#pragma once
// One socket descriptor shared by the threads that use a connection.
//
// A socket that another thread may be blocked on is never close()d under it:
// the descriptor number could be reused by a new socket and the blocked thread
// would then read someone else's data. Close() shuts the socket down, which
// wakes every blocked poll, recv, send and accept, and the descriptor is closed
// by whichever thread lets go of it last.

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "protocol/Timeouts.h"

namespace nb {

class Socket {
 public:
  enum class Status { Ok, TimedOut, ClosedLocally, Error };
  struct Result {
    Status status = Status::Ok;
    std::size_t bytes = 0;  // Ok: bytes received (0: the peer has closed)
    int error = 0;          // Error: the errno value
  };

  // Takes ownership of an open descriptor.
  explicit Socket(int fd) noexcept;
  // No thread may be inside an operation any more.
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Hands every byte to the kernel, retrying partial sends and EINTR, without
  // SIGPIPE, waiting for room at most timeout in all (kNoTimeLimit: as long
  // as the kernel makes it). TimedOut, with bytes telling how many went,
  // once the time is up; ClosedLocally when a Close() ends the wait. Any
  // thread; the caller keeps writers of one socket apart.
  Result SendAll(const char* data, std::size_t size,
                 std::chrono::milliseconds timeout = kNoTimeLimit);
  // One send of the gathered buffers that never waits, without SIGPIPE:
  // bytes tells how many the kernel took, 0 when it takes none now. Any
  // thread; the caller keeps writers of one socket apart.
  Result SendNow(const iovec* buffers, int count);
  // Waits until there is something to read, the peer closed, or an error is
  // pending; TimedOut after timeout (kNoTimeLimit: never). Any thread.
  Result WaitReadable(std::chrono::milliseconds timeout);
  // One receive of up to size bytes; with dontWait, an Error of EAGAIN when
  // nothing is there. Any thread.
  Result Recv(char* buffer, std::size_t size, bool dontWait = false);
  // Accepts one connection; the new descriptor is in bytes. Any thread.
  Result Accept();
  // Connects to address, waiting at most timeout for the handshake
  // (kNoTimeLimit: as long as the system does; TimedOut once the time is
  // up). A Close() from another thread ends the wait at once with
  // ClosedLocally. Any thread; one connect per socket.
  Result Connect(const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout);

  // Local close: wakes every thread blocked on the socket; the descriptor is
  // closed once no thread uses it. Idempotent. Any thread.
  void Close() noexcept;
  // Close() for a connection that is given up on: the final close resets it,
  // so the kernel throws away what is unsent at once instead of keeping it
  // for minutes. Any thread.
  void Abort() noexcept;
  // epoll_ctl for this socket, only while its descriptor is sure to be this
  // socket's; false (nothing done) once Close() was called. Any thread.
  bool EpollControl(int epollFd, int op, std::uint32_t events, std::uint64_t tag) noexcept;
  // False once Close() was called. Any thread.
  bool IsOpen() const noexcept;
  // Bytes the kernel still holds for the peer: not yet sent, or sent and not
  // yet acknowledged. -1 once Close() was called, or when the system does
  // not say. Any thread.
  long KernelQueued() noexcept;

  // For set-up only (options, bind, listen), before other threads see it.
  int Fd() const noexcept { return fd_; }

 private:
  class Use;
  bool Acquire() noexcept;
  void Release() noexcept;
  Result Failure(int errnum) const noexcept;
  // The wait of a connect() that returned err, inside its Use.
  Result FinishConnect(int err, std::chrono::milliseconds timeout);

  // Bit 0: Close() was called. Bit 1: the descriptor has been closed.
  // The rest counts threads inside an operation, in steps of kUser.
  static constexpr unsigned kClosing = 1;
  static constexpr unsigned kReleased = 2;
  static constexpr unsigned kUser = 4;

  const int fd_;
  std::atomic<unsigned> state_{0};  // lock-free; see the bits above
};

}  // namespace nb
