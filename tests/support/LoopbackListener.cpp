#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nb::test {

namespace {

// The zeroed port asks bind for any free one; getsockname reads the choice back into port.
int ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener() : fd_(ListenOnLoopback(port_)) {}

LoopbackListener::~LoopbackListener() { Close(); }

RawPeer LoopbackListener::Accept(std::chrono::milliseconds timeout) {
  pollfd pfd{fd_, POLLIN, 0};
  // A timeout or poll error gives an invalid peer; a failed accept4 does too, as its -1 becomes
  // the fd.
  if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return RawPeer();
  return RawPeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

void LoopbackListener::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The listener closes on return, so nothing holds the port afterwards.
int UnusedPort() {
  LoopbackListener listener;
  return listener.Port();
}

}  // namespace nb::test
