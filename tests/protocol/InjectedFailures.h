#pragma once
// Failures that a healthy test machine never gives on its own: no memory for
// an epoll watch, no thread for a new peer. protocol_tests is linked with
// --wrap for epoll_ctl and pthread_create, so these come from the test alone
// and the product code pays nothing for them.

#include <atomic>

namespace nb::test {

class InjectedFailures {
 public:
  // The next count EPOLL_CTL_ADDs of a socket for writing fail with ENOMEM,
  // and the next count thread starts fail with EAGAIN, while this lives.
  // One at a time; the test's thread.
  InjectedFailures(int epollAdds, int threadStarts) noexcept;
  ~InjectedFailures();
  InjectedFailures(const InjectedFailures&) = delete;
  InjectedFailures& operator=(const InjectedFailures&) = delete;

  // Any thread: how many are still to fail.
  static int EpollAddsLeft() noexcept;
  static int ThreadStartsLeft() noexcept;
};

}  // namespace nb::test
