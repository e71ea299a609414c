#pragma once
// The one setting for tests that bound a time: NB_TEST_TIME_SCALE (default
// 1) multiplies every such bound, for a slow or shared machine where the
// bounds, chosen far above what a healthy run takes, still come too close.
// It widens the bound only; what a test waits for stays the same.

#include <chrono>

namespace nb::test {

// NB_TEST_TIME_SCALE from the environment; 1 when unset, and when not a
// number of at least 1. Any thread.
double TimeScale();

// bound times TimeScale(). Any thread.
template <class Rep, class Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> bound) {
  const std::chrono::duration<double, std::milli> scaled = bound * TimeScale();
  return std::chrono::ceil<std::chrono::milliseconds>(scaled);
}

}  // namespace nb::test
