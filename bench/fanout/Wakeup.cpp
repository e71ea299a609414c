/*
 * An eventfd that wakes the sleeping thread. Notify writes it only while the sleeper is armed, and
 * exchange lets just one notifier write per arming.
 */
#include "fanout/Wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace fanout {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::runtime_error("eventfd failed");
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::Notify() {
  if (sleeping_.load(std::memory_order_seq_cst) && sleeping_.exchange(false)) NotifyAlways();
}

void Wakeup::NotifyAlways() {
  const std::uint64_t one = 1;
  // A full counter (never in practice) still leaves the fd readable.
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Wakeup::Drain() {
  std::uint64_t value = 0;
  // Non-blocking: a read resets the counter, and a counter that is already zero returns at once.
  while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

}  // namespace fanout
