/*
 * Holds two countdowns shared by the constructor, the destructor and the wrapped epoll_ctl and
 * pthread_create. The constructor sets them, each qualifying call takes one and fails instead of
 * reaching the real function, and the destructor zeroes both so later calls pass through.
 */
#include "protocol/InjectedFailures.h"

#include <pthread.h>
#include <sys/epoll.h>

#include <cerrno>

namespace nb::test {

namespace {

std::atomic<int> epollAdds{0};
std::atomic<int> threadStarts{0};

// Takes one from left if some remain; true if the caller is to fail.
bool TakeOne(std::atomic<int>& left) noexcept {
  int now = left.load();
  while (now > 0) {
    // On a lost race compare_exchange_weak reloads now, so the loop retries until it takes one or
    // sees zero; concurrent callers never take more than the count set.
    if (left.compare_exchange_weak(now, now - 1)) return true;
  }
  return false;
}

}  // namespace

InjectedFailures::InjectedFailures(int epollAddCount, int threadStartCount) noexcept {
  epollAdds = epollAddCount;
  threadStarts = threadStartCount;
}

InjectedFailures::~InjectedFailures() {
  epollAdds = 0;
  threadStarts = 0;
}

int InjectedFailures::EpollAddsLeft() noexcept { return epollAdds.load(); }
int InjectedFailures::ThreadStartsLeft() noexcept { return threadStarts.load(); }

}  // namespace nb::test

extern "C" {

int __real_epoll_ctl(int epfd, int op, int fd, epoll_event* event);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                          void* arg);

int __wrap_epoll_ctl(int epfd, int op, int fd, epoll_event* event) {
  // Only a socket's watch for writing: the sender's own wake-up stays.
  if (op == EPOLL_CTL_ADD && event != nullptr && (event->events & EPOLLOUT) != 0 &&
      nb::test::TakeOne(nb::test::epollAdds)) {
    errno = ENOMEM;
    return -1;
  }
  return __real_epoll_ctl(epfd, op, fd, event);
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                          void* arg) {
  // pthread_create reports failure by its return value, not errno, so EAGAIN is returned directly.
  if (nb::test::TakeOne(nb::test::threadStarts)) return EAGAIN;
  return __real_pthread_create(thread, attr, start, arg);
}

}  // extern "C"
