#pragma once
// Writes the headless relay's conversation to a descriptor from a thread of
// its own, so that the relay never waits for whoever reads its output.
//
// Entries wait in a buffer of at most kMaxHeld bytes. An entry that does not
// fit is dropped whole and counted; once a stuck write has gone through
// again, the count goes to the report descriptor as one line. The writer
// asks poll for room before each write and writes no more than a pipe takes
// at once, so it never sits in write and its end is bounded even when
// nobody reads.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/CondVar.h"
#include "protocol/Mutex.h"

namespace nb {

class OutputPump {
 public:
  // Bytes of entries (with their CR LF) held for a slow reader: 1 MiB.
  static constexpr std::size_t kMaxHeld = 1 << 20;
  // How long the end waits for the reader to take what is still held.
  static constexpr std::chrono::milliseconds kFinishBound{1000};

  // out gets the entries, each followed by CR LF; report gets the lines that
  // count dropped entries. Both stay the caller's. Starts the writer thread.
  OutputPump(int out, int report);
  // Finish(), if it has not run yet.
  ~OutputPump();
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

  // Buffers each entry for the writer, or drops it whole when it does not
  // fit; never waits for the writer. Any thread, until Finish.
  void Append(std::string_view entry);
  void Append(const std::vector<std::string>& entries);

  // Writes what is held, waiting at most kFinishBound for out to take it,
  // reports what did not get out, and ends the writer thread. The thread
  // that made the pump.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  // False if entry was dropped.
  bool Hold(std::string_view entry) NB_REQUIRES(lock_);
  // The writer thread's body.
  void Run();
  // Writes bytes to out_ until they are out, out_ fails (failed set) or the
  // finish deadline passes; returns how many got out. The writer thread.
  std::size_t WriteOut(std::string_view bytes, bool& failed) NB_EXCLUDES(lock_);
  // Writes the count line to report_; false if report_ had no room. The
  // writer thread.
  bool Report(std::uint64_t dropped);

  const int out_;
  const int report_;
  Mutex lock_;
  CondVar queued_;                                      // entries are held, or finishing
  std::string pending_ NB_GUARDED_BY(lock_);            // entries not yet taken by the writer
  std::vector<std::size_t> ends_ NB_GUARDED_BY(lock_);  // where each entry in pending_ ends
  std::size_t inFlight_ NB_GUARDED_BY(lock_) = 0;       // taken by the writer, not yet out
  std::uint64_t dropped_ NB_GUARDED_BY(lock_) = 0;      // dropped, not yet reported
  bool finishing_ NB_GUARDED_BY(lock_) = false;
  Clock::time_point deadline_ NB_GUARDED_BY(lock_);  // set with finishing_
  // Last: starts once the rest exists. Joined by Finish, on the thread that
  // made the pump, which alone touches it.
  std::thread thread_;
};

}  // namespace nb
