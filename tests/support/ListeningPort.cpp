/*
 * Scans the relay's standard error line by line for its listening line, keeping the lines before
 * it for the caller.
 */
#include "support/ListeningPort.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace nb::test {

int ReadListeningPort(ChildProcess& relay, std::string* earlier,
                      std::chrono::milliseconds timeout) {
  constexpr std::string_view kListening = "Listening on port ";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left shrinks each round; after the deadline it is 0, so the read returns at once.
    const std::string line = relay.ReadErrorLine(std::max(left, std::chrono::milliseconds(0)));
    if (line.empty() || line.back() != '\n') {
      if (earlier != nullptr) earlier->append(line);
      return 0;
    }
    if (line.starts_with(kListening)) {
      // atoi stops at the LF: "Listening on port 40123\n" gives 40123.
      return std::atoi(line.c_str() + kListening.size());
    }
    if (earlier != nullptr) earlier->append(line);
  }
}

}  // namespace nb::test
