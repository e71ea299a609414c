#include "protocol/TIdTCPClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "protocol/Errors.h"
#include "protocol/SocketErrors.h"
#include "protocol/SocketOptions.h"

namespace nb {

namespace {

constexpr int kInvalidArgument = 10022;

in_addr Resolve(const std::string& host) {
  in_addr addr{};
  if (strcasecmp(host.c_str(), "localhost") == 0) {
    addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw SocketError(kErrHostNotFound);
  }
  addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return addr;
}

// Waits for a non-blocking connect to finish; returns 0 or the errno.
int FinishConnect(int fd, int timeoutMs) {
  pollfd pfd{fd, POLLOUT, 0};
  int n;
  do {
    n = ::poll(&pfd, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return ETIMEDOUT;
  if (n < 0) return errno;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// Connects fd; returns 0 or the errno. A connect interrupted by a signal goes
// on in the background, so it is waited for rather than retried.
int ConnectSocket(int fd, const sockaddr_in& addr, int timeoutMs) {
  const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
  if (timeoutMs < 0) {
    if (::connect(fd, sa, sizeof addr) == 0) return 0;
    return errno == EINTR ? FinishConnect(fd, -1) : errno;
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int err = 0;
  if (::connect(fd, sa, sizeof addr) != 0) {
    err = (errno == EINPROGRESS || errno == EINTR) ? FinishConnect(fd, timeoutMs) : errno;
  }
  ::fcntl(fd, F_SETFL, flags);
  return err;
}

}  // namespace

TIdTCPClient::TIdTCPClient() = default;

TIdTCPClient::~TIdTCPClient() { Disconnect(); }

void TIdTCPClient::Connect(int timeoutMs) {
  if (Connected()) throw AlreadyConnectedError();
  Detach();  // whatever is left of a connection the peer closed

  if (Port < 0 || Port > 65535) throw SocketError(kInvalidArgument);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(Port));
  addr.sin_addr = Resolve(Host);

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError(SocketErrorCode(errno));
  PrepareConnectionSocket(fd);
  if (int err = ConnectSocket(fd, addr, timeoutMs); err != 0) {
    ::close(fd);
    throw SocketError(SocketErrorCode(err));
  }
  Attach(fd);
  try {
    if (OnConnected) OnConnected();
  } catch (...) {
    Detach();
    throw;
  }
}

void TIdTCPClient::Disconnect() noexcept { Detach(); }

std::string TIdTCPClient::LocalName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace nb
