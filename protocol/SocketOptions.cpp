#include "protocol/SocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

namespace nb {

namespace {

std::atomic<int> keepIdle{KeepAlive{}.idleSeconds};
std::atomic<int> keepInterval{KeepAlive{}.intervalSeconds};
std::atomic<int> keepProbes{KeepAlive{}.probes};

void SetInt(int fd, int level, int name, int value) {
  // Best effort: a socket without the option still works.
  ::setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

void SetKeepAlive(const KeepAlive& keepAlive) noexcept {
  keepIdle = keepAlive.idleSeconds;
  keepInterval = keepAlive.intervalSeconds;
  keepProbes = keepAlive.probes;
}

void PrepareConnectionSocket(int fd) noexcept {
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, keepIdle);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, keepInterval);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, keepProbes);
  // Keep-alive probes only an idle connection. A peer that vanished while
  // data was on its way to it would otherwise be retried for a quarter of an
  // hour; give up on unacknowledged data after the same time instead, or
  // after the longest time the option takes if that is sooner.
  const long long userTimeout = UserTimeoutMs({keepIdle, keepInterval, keepProbes});
  SetInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT,
         static_cast<int>(std::min(userTimeout, kMaxUserTimeoutMs)));
}

void RaiseOpenFileLimit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace nb
