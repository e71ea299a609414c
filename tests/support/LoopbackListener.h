#pragma once
// A listening socket on 127.0.0.1 at a port the system picks.

#include <chrono>

#include "support/RawPeer.h"

namespace nb::test {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Port() const noexcept { return port_; }
  // The next connection; an invalid peer on timeout.
  RawPeer Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void Close() noexcept;

 private:
  int port_ = 0;  // set while fd_ is initialised, so declared first
  int fd_;
};

// A port on which nothing listens (bound once, then released).
int UnusedPort();

}  // namespace nb::test
