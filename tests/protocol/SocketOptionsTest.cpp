// The limit on unacknowledged data that a connection socket gets: the time
// its keep-alive takes to give up, computed without overflow and cut to the
// longest the socket takes.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "protocol/SocketOptions.h"

namespace nb {
namespace {

// The keep-alive is process-wide: put the default back after each test.
class SocketOptions : public ::testing::Test {
 protected:
  ~SocketOptions() override { SetKeepAlive(KeepAlive{}); }

  // TCP_USER_TIMEOUT of a fresh socket prepared under keepAlive.
  static int UserTimeoutOfNewSocket(const KeepAlive& keepAlive) {
    SetKeepAlive(keepAlive);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    PrepareConnectionSocket(fd);
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, &size), 0);
    ::close(fd);
    return value;
  }
};

TEST_F(SocketOptions, UserTimeoutIsTheKeepAlivesTimeCutToWhatTheSocketTakes) {
  struct Row {
    KeepAlive keepAlive;
    int userTimeoutMs;
  };
  const Row rows[] = {
      {KeepAlive{}, 120'000},               // 60 s + 6 * 10 s
      {{17628, 32767, 65}, 2'147'483'000},  // the longest whole second that fits
      {{17629, 32767, 65}, INT_MAX},        // a second more
      {{32767, 32767, 127}, INT_MAX},       // each part as large as the system takes
  };
  for (const Row& row : rows) {
    const KeepAlive& k = row.keepAlive;
    SCOPED_TRACE(std::to_string(k.idleSeconds) + " + " + std::to_string(k.intervalSeconds) + " * " +
                 std::to_string(k.probes));
    EXPECT_EQ(UserTimeoutOfNewSocket(k), row.userTimeoutMs);
  }
}

}  // namespace
}  // namespace nb
