#pragma once
// The run's result and its one JSON line on standard output.

#include <cstdint>
#include <string>

#include "fanout/LatencyHistogram.h"
#include "fanout/Options.h"

namespace fanout {

struct Result {
  std::uint64_t messages = 0;    // posted during the measured part
  std::uint64_t deliveries = 0;  // received by all clients during it
  double measuredSeconds = 0;
  LatencyHistogram latency;        // deliveries received during it
  double benchCores = 0;           // CPU seconds per second during it
  double relayCores = -1;          // negative: not known (relay not ours)
  double relayCpuSeconds = -1;     // the relay's user + system time during it
  std::uint32_t stuckDropped = 0;  // stuck clients whose leave notice arrived
  LatencyHistogram greet;          // connect-to-greeting times of the probes
  std::uint32_t greetProbes = 0;
  std::uint32_t greetMissed = 0;    // probes that got no greeting
  std::uint32_t greetNotFirst = 0;  // probes that got other lines before it
  double stopSeconds = -1;          // SIGTERM to exit; negative: relay not ours
  int relayExit = 0;                // -1: killed or did not exit by itself
  // Deliveries to the healthy clients still missing when the drain ended;
  // the latency figures cannot include them.
  std::uint64_t undelivered = 0;
  bool orderOk = false;
  bool complete = false;
};

void PrintJson(const Options& options, const Result& result);
// The relay's CPU per delivery of the line run and the browser run side by
// side, and their ratio.
void PrintComparisonJson(const Result& lines, const Result& browsers);
// For a run that ended before it could measure: still one JSON line, so a
// script reading the output always finds one.
void PrintFailureJson(const std::string& error);

}  // namespace fanout
