#pragma once
// Sends that take only some of what they are given, at cut points a seeded
// generator picks, as a socket that is nearly full does. protocol_tests is
// linked with --wrap for sendmsg; other threads' sends are left alone.

#include <cstddef>

namespace nb::test {

class ShortSends {
 public:
  // Each sendmsg of this thread takes between 1 and most bytes while this
  // lives. The test's thread.
  ShortSends(unsigned seed, std::size_t most) noexcept;
  ~ShortSends();
  ShortSends(const ShortSends&) = delete;
  ShortSends& operator=(const ShortSends&) = delete;
};

}  // namespace nb::test
