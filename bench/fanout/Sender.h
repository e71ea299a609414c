#pragma once
// The sender thread: posts for every sending client, either on a fixed
// schedule or as fast as each sender's window of unacknowledged messages
// allows. A message counts as acknowledged when it has come back to its
// sender through the relay.

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fanout/Client.h"
#include "fanout/MaskSource.h"
#include "fanout/Options.h"
#include "fanout/Wakeup.h"

namespace fanout {

class Sender {
 public:
  // `posters` are logged in and stay open until after Stop.
  Sender(const Options& options, std::vector<Client*> posters, Wakeup& wake);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Main thread.
  void Start();
  void Stop();

  // Any thread: messages handed to the sockets so far (published per round).
  std::uint64_t Posted() const { return posted_.load(std::memory_order_relaxed); }

  // After Stop.
  std::vector<std::uint64_t> PostedBySender() const;
  const std::string& Failure() const { return failure_; }

 private:
  struct Slot {
    Client* client = nullptr;
    std::uint64_t posted = 0;
    std::vector<char> out;  // formatted lines the socket has not taken yet
    std::size_t outBegin = 0;
    std::size_t outEnd = 0;
    bool broken = false;
  };

  void RunWindowed();
  void RunPaced();
  bool AnyWindowOpen() const;
  // Room one posted message takes in a slot's buffer at most.
  std::size_t PostCapacity() const;
  void Post(Slot& slot, std::uint64_t postedNs);
  void Flush(Slot& slot);
  // Waits for the wake fd, writable sockets with a backlog, or the timeout
  // (negative: none); flushes what became writable.
  void Sleep(std::int64_t timeoutNs);

  const Options& options_;
  Wakeup& wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> posted_{0};

  // Sender thread only.
  std::vector<Slot> slots_;
  std::vector<pollfd> pollSet_;
  std::vector<Slot*> polled_;  // the slot behind each pollSet_ entry after the first
  std::uint64_t postedLocal_ = 0;
  std::vector<char> scratch_;  // a browser's line before it is framed
  MaskSource masks_;
  std::string failure_;
};

}  // namespace fanout
