#include "protocol/Socket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace nb {

namespace {

using Clock = std::chrono::steady_clock;

// poll()'s timeout for what is left until deadline: never negative, rounded
// up so that a wait never ends before its deadline; -1 without a bound.
int PollTimeout(bool bounded, Clock::time_point deadline) {
  if (!bounded) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left < INT_MAX ? static_cast<int>(left) : INT_MAX;
}

// poll() that survives signals without stretching the timeout.
int PollFor(int fd, short events, std::chrono::milliseconds timeout, short& revents) {
  const bool bounded = timeout != kNoTimeLimit;
  const auto deadline = bounded ? Clock::now() + timeout : Clock::time_point::max();
  for (;;) {
    pollfd pfd{fd, events, 0};
    int n = ::poll(&pfd, 1, PollTimeout(bounded, deadline));
    if (n >= 0) {
      revents = pfd.revents;
      return n;
    }
    if (errno != EINTR) return -1;
  }
}

}  // namespace

// Holds the descriptor open for the duration of one operation.
class Socket::Use {
 public:
  explicit Use(Socket& socket) noexcept : socket_(socket), ok_(socket.Acquire()) {}
  ~Use() {
    if (ok_) socket_.Release();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  explicit operator bool() const noexcept { return ok_; }

 private:
  Socket& socket_;
  bool ok_;
};

Socket::Socket(int fd) noexcept : fd_(fd) {}

Socket::~Socket() {
  if ((state_.load() & kReleased) == 0) ::close(fd_);
}

bool Socket::Acquire() noexcept {
  unsigned before = state_.fetch_add(kUser);
  if (before & kClosing) {
    Release();
    return false;
  }
  return true;
}

void Socket::Release() noexcept {
  unsigned after = state_.fetch_sub(kUser) - kUser;
  if (after == kClosing) {
    // The last user of a closed socket: close the descriptor, exactly once.
    unsigned expected = kClosing;
    if (state_.compare_exchange_strong(expected, kClosing | kReleased)) ::close(fd_);
  }
}

void Socket::Close() noexcept {
  // Count ourselves as a user so that nobody closes the descriptor between
  // setting the mark and the shutdown below.
  state_.fetch_add(kUser);
  unsigned before = state_.fetch_or(kClosing);
  if ((before & kClosing) == 0) ::shutdown(fd_, SHUT_RDWR);
  Release();
}

void Socket::Abort() noexcept {
  {
    Use use(*this);
    if (use) {
      const linger reset{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
  }
  Close();
}

bool Socket::EpollControl(int epollFd, int op, std::uint32_t events, std::uint64_t tag) noexcept {
  Use use(*this);
  if (!use) return false;
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag;
  return ::epoll_ctl(epollFd, op, fd_, &event) == 0;
}

bool Socket::IsOpen() const noexcept { return (state_.load() & kClosing) == 0; }

Socket::Result Socket::Failure(int errnum) const noexcept {
  // An error that follows a local close is the close's doing, not the peer's.
  if (!IsOpen()) return {Status::ClosedLocally, 0, 0};
  return {Status::Error, 0, errnum};
}

Socket::Result Socket::SendAll(const char* data, std::size_t size,
                               std::chrono::milliseconds timeout) {
  Use use(*this);
  if (!use) return {Status::ClosedLocally, 0, 0};
  // With a bound, each send takes only what there is room for now, and the
  // waits for room share one deadline: a peer that reads a few bytes now and
  // then cannot stretch the write without end.
  const bool bounded = timeout != kNoTimeLimit;
  const auto deadline = bounded ? Clock::now() + timeout : Clock::time_point::max();
  const int flags = MSG_NOSIGNAL | (bounded ? MSG_DONTWAIT : 0);
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd_, data + sent, size - sent, flags);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (bounded && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      short revents = 0;
      const int ready = left.count() > 0 ? PollFor(fd_, POLLOUT, left, revents) : 0;
      if (!IsOpen()) return {Status::ClosedLocally, sent, 0};
      if (ready == 0) return {Status::TimedOut, sent, 0};
      if (ready > 0) continue;  // room, or an error that the next send reports
    }
    Result failure = Failure(errno);
    failure.bytes = sent;
    return failure;
  }
  return {Status::Ok, sent, 0};
}

Socket::Result Socket::SendNow(const iovec* buffers, int count) {
  Use use(*this);
  if (!use) return {Status::ClosedLocally, 0, 0};
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(buffers);
  message.msg_iovlen = static_cast<std::size_t>(count);
  for (;;) {
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return {Status::Ok, static_cast<std::size_t>(n), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Status::Ok, 0, 0};
    return Failure(errno);
  }
}

long Socket::KernelQueued() noexcept {
  Use use(*this);
  if (!use) return -1;
  int queued = 0;
  if (::ioctl(fd_, SIOCOUTQ, &queued) != 0) return -1;
  return queued;
}

Socket::Result Socket::WaitReadable(std::chrono::milliseconds timeout) {
  Use use(*this);
  if (!use) return {Status::ClosedLocally, 0, 0};
  short revents = 0;
  int n = PollFor(fd_, POLLIN, timeout, revents);
  if (!IsOpen()) return {Status::ClosedLocally, 0, 0};
  if (n < 0) return {Status::Error, 0, errno};
  if (n == 0) return {Status::TimedOut, 0, 0};
  return {Status::Ok, 0, 0};
}

Socket::Result Socket::Recv(char* buffer, std::size_t size, bool dontWait) {
  Use use(*this);
  if (!use) return {Status::ClosedLocally, 0, 0};
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, dontWait ? MSG_DONTWAIT : 0);
    if (n >= 0) {
      // After a local shutdown recv reports 0 bytes; that is not the peer's close.
      if (n == 0 && !IsOpen()) return {Status::ClosedLocally, 0, 0};
      return {Status::Ok, static_cast<std::size_t>(n), 0};
    }
    if (errno != EINTR) return Failure(errno);
  }
}

Socket::Result Socket::Accept() {
  Use use(*this);
  if (!use) return {Status::ClosedLocally, 0, 0};
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return {Status::Ok, static_cast<std::size_t>(fd), 0};
    if (errno != EINTR) return Failure(errno);
  }
}

Socket::Result Socket::Connect(const sockaddr* address, socklen_t length,
                               std::chrono::milliseconds timeout) {
  Use use(*this);
  if (!use) return {Status::ClosedLocally, 0, 0};
  // Non-blocking only while connecting: a blocking connect() could not be
  // bounded, and the rest of the layer expects blocking calls.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  Result result = FinishConnect(::connect(fd_, address, length) == 0 ? 0 : errno, timeout);
  ::fcntl(fd_, F_SETFL, flags);
  return result;
}

Socket::Result Socket::FinishConnect(int err, std::chrono::milliseconds timeout) {
  // A Close() before the connect() was issued shut down a socket that was not
  // connecting yet, which does not stop the connect; one after it does, and
  // wakes the poll below.
  if (!IsOpen()) return {Status::ClosedLocally, 0, 0};
  // EINTR: the connect goes on in the background, so it is waited for too.
  if (err == EINPROGRESS || err == EINTR) {
    short revents = 0;
    const int ready = PollFor(fd_, POLLOUT, timeout, revents);
    if (!IsOpen()) return {Status::ClosedLocally, 0, 0};
    if (ready == 0) return {Status::TimedOut, 0, 0};
    socklen_t size = sizeof err;
    if (ready < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
  }
  return err == 0 ? Result{Status::Ok, 0, 0} : Failure(err);
}

}  // namespace nb
