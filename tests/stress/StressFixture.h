#pragma once
// The frame of every stress case: a relay process of the case's own, a
// baseline of what it holds when idle, and the closing checks that it gets
// back there once the case's clients are gone: same threads and descriptors,
// memory near where it was, no CPU burnt while idle, a fresh login served,
// and a clean exit on SIGTERM.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "stress/NoticeCount.h"
#include "stress/ProcessUsage.h"
#include "stress/StressClient.h"
#include "support/ChildProcess.h"

namespace nb::test {

struct RelayOptions {
  // Added after --port 0.
  std::vector<std::string> args;
  // Above 0: runs the relay under prlimit with this soft and hard limit on
  // open files, since the relay raises its soft limit to the hard one.
  int openFileLimit = 0;
};

class StressTest : public ::testing::Test {
 protected:
  // Slack for memory that the allocator keeps after a case without it being
  // a leak.
  static constexpr long kRssSlackKiB = 8 * 1024;
  // CPU the relay may use over an idle window of kIdleWindow (times
  // NB_TEST_TIME_SCALE). An idle relay wakes a few times a second (its
  // listeners to join ended peers, its main thread to hand memory back) and
  // uses a few milliseconds in all; a loop that polls or retries without
  // waiting uses the whole window. The bound sits far between the two.
  static constexpr std::chrono::milliseconds kIdleWindow{2000};
  static constexpr std::chrono::milliseconds kIdleCpuAllowance{100};

  // Starts the relay, logs two clients in and has them chat, so that the
  // baseline includes what the first connection sets up for good, and takes
  // the baseline. Throws std::runtime_error if the relay does not start.
  void StartRelay(const RelayOptions& options = {});
  ChildProcess& Relay() { return *relay_; }
  int Port() const noexcept { return port_; }
  ProcessUsage RelayUsage() const { return ProcessUsage::Of(relay_->Pid()); }
  const ProcessUsage& Baseline() const noexcept { return baseline_; }

  std::unique_ptr<StressClient> Join(const std::string& name) {
    return std::make_unique<StressClient>(Port(), name);
  }

  // CPU time the relay uses over the coming window.
  std::chrono::milliseconds CpuOver(std::chrono::milliseconds window);

  // The closing checks; call once every client of the case has gone.
  void ExpectRecoveredAndStop(long rssSlackKiB = kRssSlackKiB);

  // A measured figure: shown in the output and kept in the XML report.
  void Report(const std::string& key, long long value, const char* unit);

 private:
  // Waits until threads and descriptors are back at the baseline; false
  // (after reporting it) if they are not within the timeout.
  bool ExpectCountsBack(std::chrono::milliseconds timeout);
  void ExpectChatWorks(const std::string& tag);

  // Before relay_, whose output follower feeds it until relay_ is gone.
  NoticeCount notices_;
  std::unique_ptr<ChildProcess> relay_;
  int port_ = 0;
  ProcessUsage baseline_;
};

// The relay's notices, as they appear on the wire without CR LF.
std::string JoinNotice(const std::string& name);
std::string LeaveNotice(const std::string& name);

}  // namespace nb::test
