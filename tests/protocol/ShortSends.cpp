/*
 * Replaces sendmsg through the linker's wrap. While a ShortSends lives on the calling thread, its
 * seeded generator picks how many bytes each call may offer, from 1 to most. The iovec list is
 * then copied and cut to that many bytes. With no ShortSends alive, or with no iovecs, the call
 * passes through unchanged.
 */
#include "protocol/ShortSends.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <random>

namespace nb::test {

namespace {

thread_local std::mt19937* cuts = nullptr;
thread_local std::size_t mostBytes = 0;

}  // namespace

ShortSends::ShortSends(unsigned seed, std::size_t most) noexcept {
  static thread_local std::mt19937 generator;
  generator.seed(seed);
  cuts = &generator;
  mostBytes = most;
}

ShortSends::~ShortSends() { cuts = nullptr; }

}  // namespace nb::test

extern "C" {

ssize_t __real_sendmsg(int fd, const msghdr* message, int flags);

ssize_t __wrap_sendmsg(int fd, const msghdr* message, int flags) {
  using nb::test::cuts;
  if (cuts == nullptr || message->msg_iovlen == 0) return __real_sendmsg(fd, message, flags);
  // With most 5 and a draw of 12, 1 + 12 % 5 gives 3 bytes.
  std::size_t left = 1 + (*cuts)() % nb::test::mostBytes;
  iovec pieces[IOV_MAX];
  msghdr cut = *message;
  cut.msg_iov = pieces;
  cut.msg_iovlen = 0;
  for (std::size_t i = 0; i < message->msg_iovlen && i < IOV_MAX && left > 0; ++i) {
    pieces[i] = message->msg_iov[i];
    pieces[i].iov_len = std::min(pieces[i].iov_len, left);
    left -= pieces[i].iov_len;
    ++cut.msg_iovlen;
  }
  return __real_sendmsg(fd, &cut, flags);
}

}  // extern "C"
