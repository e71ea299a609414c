#include "support/SilentHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nb::test {

namespace {

// Starts a connect to port and waits briefly for its handshake; the socket
// if it completed, else -1.
int Handshake(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0) throw std::runtime_error("no socket");
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // On loopback a handshake takes microseconds; one that has not completed
  // in this time had its request dropped.
  pollfd pfd{fd, POLLOUT, 0};
  int err = 0;
  socklen_t len = sizeof err;
  if (::poll(&pfd, 1, 300) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
      err == 0) {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

SilentHost::SilentHost() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // A backlog of 0 leaves room for the fewest queued connections.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  for (int& fd : queued_) {
    fd = Handshake(port_);
    if (fd < 0) return;  // the queue is full
  }
  throw std::runtime_error("the accept queue never filled");
}

SilentHost::~SilentHost() {
  for (int fd : queued_) {
    if (fd >= 0) ::close(fd);
  }
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace nb::test
