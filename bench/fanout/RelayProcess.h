#pragma once
// A relay started for the run: `PATH --port 0`, its conversation output sent
// to /dev/null, its port read from the line it writes to standard error.

#include <sys/types.h>

#include <string>
#include <thread>

namespace fanout {

class RelayProcess {
 public:
  RelayProcess() = default;
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  // ../server/natterbox-relay beside this program, as the build tree lays it out.
  static std::string DefaultPath();

  // Main thread, before any other thread exists (it forks). Throws when the
  // relay does not start or does not report its port in time.
  void Start(const std::string& path);

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  // SIGTERM, then wait (SIGKILL if it takes too long). Returns the exit
  // status, or -1 when it did not exit by itself.
  int Stop();
  // After Stop: seconds from SIGTERM until the relay was gone; negative
  // before.
  double StopSeconds() const { return stopSeconds_; }

 private:
  // Passes the rest of the relay's standard error on to ours, so that it can
  // never block on a full pipe.
  void Forward();

  pid_t pid_ = -1;
  int errFd_ = -1;
  int port_ = 0;
  double stopSeconds_ = -1;
  std::thread forwarder_;
};

}  // namespace fanout
