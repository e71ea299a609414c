#pragma once
// Tells the error hook of a failure that may come once per connection, at
// most one line a second. What comes sooner is counted, and the next line
// says how many were left unsaid: "WHAT (and N more like it)".
//
// The listening thread reports this way: a flood of refused connections
// (no thread for a peer) would otherwise put one line each on standard
// error, as fast as clients connect.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace nb {

class ReportThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{1};

  explicit ReportThrottle(std::string where) : where_(std::move(where)) {}

  // Inside a catch block: reports the exception being handled now, or
  // counts it when a line went out less than kInterval before. Never
  // throws. The thread that owns it.
  void ReportCurrent(Clock::time_point now) noexcept;
  // Says what was counted, once kInterval has passed since the last line.
  // The thread that owns it, now and then.
  void Tick(Clock::time_point now) noexcept;
  // Says what was counted, however soon; for the owner's end.
  void Flush() noexcept;

 private:
  void Say(std::string_view what, std::uint64_t more, Clock::time_point now) noexcept;

  const std::string where_;
  std::string lastUnsaid_;      // the latest report counted, not yet said
  std::uint64_t unsaid_ = 0;    // reports counted since the last line
  bool said_ = false;           // a line has gone out
  Clock::time_point lastLine_;  // when, if said_
};

}  // namespace nb
