#include "protocol/SocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace nb {

void PrepareConnectionSocket(int fd) noexcept {
  int on = 1;
  // Best effort: a socket without it still works, only slower.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace nb
