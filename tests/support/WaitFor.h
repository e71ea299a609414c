#pragma once

#include <chrono>
#include <functional>

namespace nb::test {

// Polls condition until it holds or the timeout passes; true if it held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace nb::test
