/*
 * Resolves HOST:PORT text to a socket address, opens client connections to it, and lifts the
 * process's open-file limit so that many clients fit. ConnectClient takes the Endpoint that
 * Resolve returns, connects blocking, then sets TCP_NODELAY and switches the socket to
 * non-blocking for the readers' epoll loops.
 */
#include "fanout/Net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fanout {

Endpoint Resolve(const std::string& hostPort) {
  // The last colon is the split point, so "[::1]:4000" gives host "[::1]" and port "4000"; the
  // brackets are then stripped before lookup.
  const std::size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("expected HOST:PORT: " + hostPort);
  std::string host = hostPort.substr(0, colon);
  const std::string port = hostPort.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (error != 0 || found == nullptr) {
    throw std::runtime_error("cannot resolve " + hostPort + ": " + ::gai_strerror(error));
  }
  Endpoint endpoint;
  // Only the first address getaddrinfo returns is kept; later ones are not tried if it fails to
  // connect.
  std::memcpy(&endpoint.address, found->ai_addr, found->ai_addrlen);
  endpoint.length = found->ai_addrlen;
  endpoint.text = hostPort;
  ::freeaddrinfo(found);
  return endpoint;
}

int ConnectClient(const Endpoint& endpoint, int receiveBuffer) {
  const int fd = ::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  // Blocking connect: simple, and the batches keep the relay's accept queue
  // from overflowing anyway.
  int result = 0;
  // A signal that interrupts the connect restarts it; any other error closes the socket and throws
  // with the endpoint's text.
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("connect to " + endpoint.text + ": " + why);
  }
  // Small lines must not wait for Nagle: latency is what is measured.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

unsigned long RaiseDescriptorLimit() {
  rlimit limit{};
  // Returns 0 if the limit cannot be read; a failing setrlimit is not reported, but the limit is
  // read back, so the result is the limit that actually holds.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace fanout
