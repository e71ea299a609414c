#pragma once
// Puts relay lines and their view entries in one order, and hands them on
// from a thread of its own, combining everything queued meanwhile.
//
// A broadcast queues its entry and its line in one step and goes on; the
// writer takes everything queued at once, so under load one batch carries
// many lines, and a line is never held back to wait for more. The view and
// every peer get the lines in the order they were queued. The queue is
// bounded: a broadcast that finds it full waits, so a client that sends
// faster than the relay can deliver is slowed down by TCP, not by the
// relay's memory.
// See docs/threads.md for the writer thread and a line's path to the peers and the view.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/ByteBlocks.h"
#include "protocol/CondVar.h"
#include "protocol/Mutex.h"
#include "protocol/SharedBytes.h"

namespace nb {

class LineWriter {
 public:
  // Whole lines, each ended by CR LF, shared by everyone who sends them: the
  // runs of bytes that hold a batch, in order (see ByteBlocks).
  using Lines = std::vector<SharedBytes>;
  // Gets the view entries of a batch and its lines, in queue order. Runs on
  // the writer thread only, must not throw (what it throws goes to the
  // process's error handler, and the writer goes on) and must not wait for
  // a thread that may be waiting in Send.
  using WriteAll = std::function<void(std::vector<std::string>& entries, const Lines& lines)>;

  // Bytes of queued lines and entries beyond which a broadcast waits for room.
  static constexpr std::size_t kMaxQueued = 1 << 20;

  // Starts the writer thread.
  explicit LineWriter(WriteAll writeAll);
  // Hands on what is still queued, then ends the writer thread.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues entry for the view and line (without its CR LF) for the peers;
  // with waitWritten, returns only once they have been handed on (so that a
  // line the caller writes next to one peer follows it). Any thread but the
  // writer's.
  void Send(std::string entry, std::string_view line, bool waitWritten);

 private:
  void Run();

  const WriteAll writeAll_;  // set once
  Mutex lock_;
  CondVar queued_;   // lines queued, or stopping
  CondVar room_;     // the queue was taken
  CondVar written_;  // a batch has been handed on
  std::string pending_ NB_GUARDED_BY(lock_);
  std::vector<std::string> entries_ NB_GUARDED_BY(lock_);
  std::size_t entryBytes_ NB_GUARDED_BY(lock_) = 0;
  std::uint64_t queuedCount_ NB_GUARDED_BY(lock_) = 0;   // lines ever queued
  std::uint64_t writtenCount_ NB_GUARDED_BY(lock_) = 0;  // lines ever handed on
  bool stopping_ NB_GUARDED_BY(lock_) = false;
  ByteBlocks blocks_;   // the writer thread only
  std::thread thread_;  // last: starts once the rest exists; joined by the destructor
};

}  // namespace nb
