#pragma once
// Writes natterbox-relay's failure reports to a descriptor (its standard
// error) without ever waiting for whoever reads it, so that a thread that
// reports (the listening thread, a peer, the sender) never stops because
// nobody reads standard error.
//
// Each report is one line, "natterbox-relay: WHERE: WHAT", cut to what a
// pipe takes at once. A line for which the descriptor has no room is
// dropped and counted; once a line gets through again, one more line says
// how many were lost: "natterbox-relay: N reports dropped: standard error
// did not keep up".

#include <cstdint>
#include <string_view>

#include "protocol/Mutex.h"

namespace nb {

class ReportWriter {
 public:
  // fd stays the caller's.
  explicit ReportWriter(int fd) noexcept : fd_(fd) {}
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Writes the line for one report, or drops it; never waits. Never
  // throws. Any thread.
  void Write(std::string_view where, std::string_view what) noexcept NB_EXCLUDES(lock_);

 private:
  // Writes line whole if fd_ has room now; false if it had none.
  bool WriteLine(std::string_view line) noexcept NB_REQUIRES(lock_);

  const int fd_;
  // One writer at a time: two writers that both saw room could fill it
  // between them, and the second would wait.
  Mutex lock_;
  std::uint64_t dropped_ NB_GUARDED_BY(lock_) = 0;  // not yet told of
};

}  // namespace nb
