/*
 * A pipe for tests: Fill stuffs the write end until the kernel takes no more, and Drain empties
 * the non-blocking read end.
 */
#include "support/TestPipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace nb::test {

TestPipe::TestPipe() {
  EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
  ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
}

TestPipe::~TestPipe() {
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void TestPipe::Fill() const {
  ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'f');
  // 4096-byte writes stop once less room is left, since a write of that size goes in whole or not
  // at all; single bytes then fill the rest.
  while (::write(fds_[1], block.data(), block.size()) > 0) {
  }
  while (::write(fds_[1], "f", 1) > 0) {
  }
  ::fcntl(fds_[1], F_SETFL, 0);
}

void TestPipe::Drain(std::string& into) const {
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) {
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string TestPipe::Drain() const {
  std::string into;
  Drain(into);
  return into;
}

}  // namespace nb::test
