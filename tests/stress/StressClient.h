#pragma once
// A logged-in client that reads everything the relay sends, on a thread of
// its own, as a live chat program does: the relay never finds it slow, so
// whatever delay or loss it sees is the relay's.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "stress/TrafficLog.h"
#include "support/RawPeer.h"

namespace nb::test {

class StressClient {
 public:
  // Connects to the relay at 127.0.0.1:port and logs in as name; throws
  // std::runtime_error unless the greeting and the welcome arrive within
  // timeout. (Whether the greeting came first is the storm case's business.)
  StressClient(int port, std::string name,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Closes the connection normally (FIN).
  ~StressClient();
  StressClient(const StressClient&) = delete;
  StressClient& operator=(const StressClient&) = delete;

  const std::string& Name() const noexcept { return name_; }
  // The socket, for options such as TCP_NODELAY; do not read from it.
  int Fd() const noexcept { return peer_.Fd(); }

  // Sends text and CR LF. One sending thread at a time.
  void Post(std::string_view text);
  // Sends bytes as they are. One sending thread at a time.
  void Send(std::string_view bytes);

  // Waits until condition holds for what has arrived; false on timeout.
  bool WaitUntil(const std::function<bool(const TrafficLog&)>& condition,
                 std::chrono::milliseconds timeout);
  // Waits for a line (without CR LF) that is not a numbered text.
  bool WaitForLine(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until count numbered lines of sender have arrived.
  bool WaitForNumbered(std::string_view sender, std::uint64_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // A copy of what has arrived so far.
  TrafficLog Log() const;
  // True once the relay has closed the connection.
  bool ClosedByRelay() const noexcept { return closedByRelay_; }

  // Stops reading for good; the connection stays open, and whatever the
  // relay sends from now on piles up unread, as with a hung client.
  void StopReading();
  // Stops reading and resets the connection (RST instead of FIN).
  void Reset();

 private:
  void ReadLoop();

  const std::string name_;
  RawPeer peer_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closedByRelay_{false};
  mutable std::mutex lock_;
  std::condition_variable changed_;
  TrafficLog log_;  // guarded by lock_
  std::thread reader_;
};

}  // namespace nb::test
