#pragma once
// Many connections to 127.0.0.1:port started at once without waiting for
// their handshakes. A relay that is out of descriptors stops accepting, its
// accept queue fills, and a blocking connect would then stall for seconds
// per SYN retry; these just stay pending until the relay takes them or they
// are closed.

#include <cstddef>
#include <vector>

namespace nb::test {

class PendingConnects {
 public:
  // Starts count connections; throws std::runtime_error if a socket cannot
  // be made (the test's own descriptors ran out).
  PendingConnects(int port, std::size_t count);
  ~PendingConnects() { CloseAll(); }
  PendingConnects(const PendingConnects&) = delete;
  PendingConnects& operator=(const PendingConnects&) = delete;

  // The connections whose handshake has completed so far.
  std::size_t Established() const;
  void CloseAll() noexcept;

 private:
  std::vector<int> fds_;
};

}  // namespace nb::test
