/*
 * Wraps one TCP socket. Send loops until every byte is out, and every read goes through Fill,
 * which does one poll and one receive into pending_ and records whether the peer closed or reset.
 * ReadLine, ReadBytes, ReadUpTo, WaitClosed and Quiet then take what they need from pending_ and
 * leave the rest for later calls.
 */
#include "support/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace nb::test {

using Clock = std::chrono::steady_clock;

RawPeer::RawPeer(RawPeer&& other) noexcept
    : fd_(other.fd_),
      pending_(std::move(other.pending_)),
      closed_(other.closed_),
      reset_(other.reset_) {
  // The moved-from object gets -1, so its destructor closes nothing.
  other.fd_ = -1;
}

RawPeer& RawPeer::operator=(RawPeer&& other) noexcept {
  if (this != &other) {
    // This object's own socket is closed before it takes over the other one.
    Close();
    fd_ = other.fd_;
    pending_ = std::move(other.pending_);
    closed_ = other.closed_;
    reset_ = other.reset_;
    other.fd_ = -1;
  }
  return *this;
}

RawPeer::~RawPeer() { Close(); }

RawPeer RawPeer::Connect(int port, int receiveBuffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  return RawPeer(fd);
}

void RawPeer::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error and an exception, instead of
    // SIGPIPE ending the test program.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("send failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool RawPeer::Fill(Clock::time_point deadline, std::size_t max) {
  if (closed_ || fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd pfd{fd_, POLLIN, 0};
  // A passed deadline gives a timeout of 0, so poll only checks.
  int ready = ::poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
  if (ready <= 0) return false;
  char buffer[65536];
  // max caps one receive, so ReadUpTo can take small amounts at a time.
  ssize_t n = ::recv(fd_, buffer, std::min(max, sizeof buffer), 0);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return true;
    // Only ECONNRESET counts as a reset; end of file or any other error just closes.
    reset_ = n < 0 && errno == ECONNRESET;
    closed_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string RawPeer::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending_.substr(0, lf + 1);
      pending_.erase(0, lf + 1);
      return line;
    }
    if (!Fill(deadline)) return {};
  }
}

std::string RawPeer::ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Stops on a full count, timeout or close; substr then returns fewer bytes.
  while (pending_.size() < count && Fill(deadline)) {
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, out.size());
  return out;
}

std::string RawPeer::ReadUpTo(std::size_t max, std::chrono::milliseconds timeout) {
  // Buffered bytes come first without receiving: with 10 pending and max 4, 4 are returned and 6
  // stay.
  if (pending_.empty()) Fill(Clock::now() + timeout, max);
  std::string out = pending_.substr(0, max);
  pending_.erase(0, out.size());
  return out;
}

bool RawPeer::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!closed_ && Clock::now() < deadline) Fill(deadline);
  return closed_;
}

bool RawPeer::Quiet(std::chrono::milliseconds span) {
  const auto deadline = Clock::now() + span;
  const std::size_t before = pending_.size();
  // Stops at the first Fill that gets nothing; a close also ends the loop and still counts as
  // quiet.
  while (Clock::now() < deadline && Fill(deadline)) {
  }
  return pending_.size() == before;
}

void RawPeer::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawPeer::ShutdownWrite() noexcept {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void RawPeer::Reset() noexcept {
  if (fd_ < 0) return;
  // Linger on, with zero time: close then sends an RST and drops any unsent data.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  Close();
}

}  // namespace nb::test
