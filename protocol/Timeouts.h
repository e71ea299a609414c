#pragma once
// Timeouts of the network layer, in milliseconds. A bound is zero or more;
// two values are not a time and are spelled by name wherever they are meant.

#include <chrono>

namespace nb {

// No bound: the wait lasts until what it waits for happens.
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();
// For a call that may do without a timeout of its own: the connection's
// setting applies (ReadTimeout, for a read).
inline constexpr std::chrono::milliseconds kDefaultTimeout{-1};

}  // namespace nb
