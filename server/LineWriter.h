#pragma once
// Writes relay lines to every peer from a thread of its own, combining all
// lines queued meanwhile into one write per peer.
//
// A broadcast queues its line and goes on; the writer takes everything
// queued at once, so under load one send per peer carries many lines, and a
// line is never held back to wait for more. Lines go out in the order they
// were queued, the same order for every peer. The queue is bounded: a
// broadcast that finds it full waits, so a client that sends faster than the
// relay can deliver is slowed down by TCP, not by the relay's memory.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace nb {

class LineWriter {
 public:
  // Bytes of queued lines beyond which a broadcast waits for room.
  static constexpr std::size_t kMaxQueued = 1 << 20;

  // writeAll gets whole lines, each ended by CR LF, and writes them to every
  // peer; it runs on the writer thread only and must not throw. Starts the
  // writer thread.
  explicit LineWriter(std::function<void(std::string_view)> writeAll);
  // Writes what is still queued, then ends the writer thread.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues line (without its CR LF); with waitWritten, returns only once it
  // has been written (so that a line the caller writes next to one peer
  // follows it). Any thread but the writer's.
  void Send(std::string_view line, bool waitWritten);

 private:
  void Run();

  std::function<void(std::string_view)> writeAll_;  // set once
  std::mutex lock_;
  std::condition_variable queued_;   // lines queued, or stopping
  std::condition_variable room_;     // the queue was taken
  std::condition_variable written_;  // a batch has been written
  std::string pending_;              // guarded by lock_
  std::uint64_t queuedCount_ = 0;    // lines ever queued; guarded by lock_
  std::uint64_t writtenCount_ = 0;   // lines ever written; guarded by lock_
  bool stopping_ = false;            // guarded by lock_
  std::thread thread_;               // last: starts once the rest exists
};

}  // namespace nb
