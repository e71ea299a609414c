#pragma once
// natterbox-relay as a process of its own, watched through /proc: the stress
// cases judge the relay by what the kernel says it holds (memory, threads,
// descriptors, CPU time), not by what it reports about itself.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nb::test {

// What the relay holds at one moment.
struct ProcessUsage {
  long rssKiB = 0;
  long threads = 0;
  long fds = 0;
};

class RelayProcess {
 public:
  struct Options {
    // Added after --port 0.
    std::vector<std::string> args;
    // Above 0: runs the relay under prlimit with this soft and hard limit on
    // open files, since the relay raises its soft limit to the hard one.
    int openFileLimit = 0;
  };

  // Starts the relay on a port the system picks and waits for its
  // "Listening on port N"; throws std::runtime_error if that does not come.
  // The conversation it writes on standard output goes to /dev/null, so
  // that it can never block on it.
  explicit RelayProcess(const Options& options);
  // Kills the relay if it still runs.
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  int Port() const noexcept { return port_; }
  pid_t Pid() const noexcept { return pid_; }
  // False once the process has ended, whatever the cause.
  bool Running();
  ProcessUsage Usage() const;
  // User plus system CPU time used so far.
  std::chrono::milliseconds CpuTime() const;
  // SIGTERM, then the exit status; nullopt if it did not exit within the
  // time or was ended by a signal (termSignal tells which).
  std::optional<int> Stop(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  int TermSignal() const noexcept { return termSignal_; }

 private:
  bool Reap(int options);

  pid_t pid_ = -1;
  int errorPipe_ = -1;
  int port_ = 0;
  bool reaped_ = false;
  int status_ = 0;
  int termSignal_ = 0;
};

}  // namespace nb::test
