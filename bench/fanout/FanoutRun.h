#pragma once
// One run of the generator, from starting the relay to the verdict.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fanout/Client.h"
#include "fanout/Net.h"
#include "fanout/Options.h"
#include "fanout/Reader.h"
#include "fanout/Report.h"
#include "fanout/Wakeup.h"
#include "support/ChildProcess.h"

namespace fanout {

class FanoutRun {
 public:
  explicit FanoutRun(const Options& options);
  ~FanoutRun();
  FanoutRun(const FanoutRun&) = delete;
  FanoutRun& operator=(const FanoutRun&) = delete;

  // Main thread. Prints the JSON line; returns the exit code. Throws when the
  // run cannot get as far as measuring.
  int Execute();
  // After Execute: what it printed.
  const Result& Outcome() const { return result_; }

 private:
  struct Sample {
    std::chrono::steady_clock::time_point at;
    std::uint64_t deliveries = 0;
    std::uint64_t posted = 0;
    double selfCpu = 0;
    double relayCpu = -1;
  };

  Endpoint StartOrFindRelay();
  // SIGTERM, then the relay's exit status (-1 when it did not exit by
  // itself within the time: then it is killed) and how long it took.
  int StopRelay(double& seconds);
  void ConnectAll(const Endpoint& endpoint);
  void LogIn();
  void Drain(std::uint64_t expected);
  void Judge(const std::vector<std::uint64_t>& postedBySender, Result& result) const;
  Sample Take(std::uint64_t posted) const;
  std::uint64_t Deliveries() const;
  // Stuck clients whose leave notice has reached the healthy clients so far.
  std::uint32_t StuckDropped() const;
  // Polls `done` until it holds; false at the timeout. Throws as soon as a
  // client has lost its connection, since waiting longer cannot help.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
  void CloseClients();

  const Options& options_;
  // The relay this run started, if it started one: `PATH --port 0`, its
  // conversation sent to /dev/null, its standard error passed on to ours.
  std::unique_ptr<nb::test::ChildProcess> relay_;
  Endpoint webEndpoint_;  // the relay's web port, with --web
  Result result_;
  Wakeup senderWake_;
  ReadShared shared_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::unique_ptr<Reader>> readers_;  // stopped before the clients go
};

}  // namespace fanout
