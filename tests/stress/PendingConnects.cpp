/*
 * Opens non-blocking TCP connections to loopback and can later count how many completed their
 * handshake. The constructor starts every connect, Established polls them all once, and CloseAll
 * or the destructor closes them.
 */
#include "stress/PendingConnects.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nb::test {

PendingConnects::PendingConnects(int port, std::size_t count) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (std::size_t i = 0; i < count; ++i) {
    // SOCK_NONBLOCK makes connect return EINPROGRESS at once instead of waiting for the handshake.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // The descriptor is stored before connect is checked, so CloseAll also covers the socket whose
    // connect failed.
    fds_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS) {
      throw std::runtime_error("connect failed at once");
    }
  }
}

std::size_t PendingConnects::Established() const {
  std::vector<pollfd> polls;
  for (int fd : fds_) polls.push_back({fd, POLLOUT, 0});
  // A zero timeout makes this a snapshot; nothing waits.
  if (::poll(polls.data(), polls.size(), 0) < 0) return 0;
  std::size_t established = 0;
  for (const pollfd& p : polls) {
    // A writable socket without POLLERR or POLLHUP has finished its handshake. A refused or reset
    // connection reports an error instead.
    if ((p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP)) == 0) ++established;
  }
  return established;
}

void PendingConnects::CloseAll() noexcept {
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

}  // namespace nb::test
