#pragma once
// Times how long the relay takes to greet a new connection while the run
// loads it: every so often a fresh socket connects, waits for the greeting
// and closes again without logging in. A relay that is stuck on a slow peer
// keeps newcomers waiting here even when its accept queue looks fine.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "fanout/LatencyHistogram.h"
#include "fanout/Net.h"

namespace fanout {

class GreetProbe {
 public:
  GreetProbe(const Endpoint& endpoint, std::chrono::milliseconds every);
  ~GreetProbe();
  GreetProbe(const GreetProbe&) = delete;
  GreetProbe& operator=(const GreetProbe&) = delete;

  // Main thread.
  void Start();
  // Main thread: no probe starts after this; the one under way goes on.
  void RequestStop();
  // Main thread: waits for the probe under way, at most its timeout.
  void Stop();

  // After Stop. Connect-to-greeting times of the probes that were greeted.
  const LatencyHistogram& Times() const { return times_; }
  std::uint32_t Probes() const { return probes_; }
  // Probes with no greeting within the timeout.
  std::uint32_t Missed() const { return missed_; }
  const std::string& FirstMiss() const { return firstMiss_; }
  // Probes that got other lines before the greeting.
  std::uint32_t NotFirst() const { return notFirst_; }
  const std::string& FirstBefore() const { return firstBefore_; }

 private:
  void Loop();
  void ProbeOnce();
  void Miss(const std::string& why);

  const Endpoint endpoint_;
  const std::chrono::milliseconds every_;
  std::thread thread_;
  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;  // guarded by stopLock_

  // Probe thread only; main reads them after Stop.
  LatencyHistogram times_;
  std::uint32_t probes_ = 0;
  std::uint32_t missed_ = 0;
  std::string firstMiss_;
  std::uint32_t notFirst_ = 0;
  std::string firstBefore_;
};

}  // namespace fanout
