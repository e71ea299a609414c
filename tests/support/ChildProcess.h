#pragma once
// A program started by a test or a benchmark: the relay, netcat, the window
// program, `ip netns`. Each standard stream is piped to this object, sent to
// /dev/null, or shared with this process; the end of the program is waited
// for through a pidfd, not by polling.
//
// One thread at a time uses an object, except where a method says otherwise.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nb::test {

class ChildProcess {
 public:
  // Where one standard stream of the program goes.
  enum class Stream {
    kPipe,     // to this object: Write, Read...Line, Follow...
    kNull,     // /dev/null
    kInherit,  // this process's own
  };

  struct Options {
    // NAME=value entries added to this process's environment.
    std::vector<std::string> env;
    Stream input = Stream::kPipe;
    Stream output = Stream::kPipe;
    Stream error = Stream::kPipe;
    // SIGTERM to the program once the thread that starts it ends (Linux ties
    // this to the thread), so that a benchmark that crashed or was killed
    // leaves no relay behind.
    bool endWithStarter = false;
  };

  // Called with each line (LF included; a last line without one as it is)
  // on the stream's follower thread.
  using LineSink = std::function<void(std::string_view line)>;

  // Starts argv[0] (looked up in PATH when it has no slash). Throws
  // std::runtime_error when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv, const Options& options);
  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  // The old form: argv, and NAME=value entries for its environment.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env)
      : ChildProcess(argv, WithEnv(env)) {}
  // Kills the program (SIGKILL) if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Any thread.
  pid_t Pid() const noexcept { return pid_; }

  // Standard input (kPipe).
  void Write(std::string_view bytes);
  void CloseInput();

  // The next line (LF included) of standard output or error (kPipe); empty
  // on timeout or end of stream.
  std::string ReadOutputLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::string ReadErrorLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Everything written to standard output until it closes.
  std::string ReadAllOutput(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // From now on a thread of this object reads the rest of the stream (kPipe)
  // and hands it to sink line by line, what the Read calls left buffered
  // first, so that the program never blocks on a full pipe. Once per stream,
  // and no Read calls on it afterwards.
  void FollowOutput(LineSink sink);
  void FollowError(LineSink sink);

  void Signal(int signal);
  // False once the program has ended, whatever the cause.
  bool Running();
  // The exit status; nullopt if the program has not ended within the time,
  // or was ended by a signal (TermSignal says which). Once it has ended,
  // also waits for the follower threads to reach the end of their streams.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // SIGTERM, then Wait.
  std::optional<int> Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // SIGKILL, then waits for the end without a limit.
  void Kill();
  // The signal that ended the program; 0 while it runs or once it exited.
  int TermSignal() const noexcept { return termSignal_; }

 private:
  static Options WithEnv(const std::vector<std::string>& env) {
    Options options;
    options.env = env;
    return options;
  }

  struct Pipe {
    int fd = -1;
    std::string pending;
    bool ended = false;
    std::thread follower;
  };

  static bool Fill(Pipe& pipe, std::chrono::steady_clock::time_point deadline);
  std::string ReadLine(Pipe& pipe, std::chrono::milliseconds timeout);
  void Follow(Pipe& pipe, LineSink sink);
  // Reaps the program if it has ended, waiting up to timeout; true once reaped.
  bool Reap(std::chrono::milliseconds timeout);
  void Reaped(int status);

  pid_t pid_ = -1;
  int pidfd_ = -1;  // -1 where the kernel has no pidfd_open
  int input_ = -1;
  Pipe output_;
  Pipe error_;
  bool reaped_ = false;
  int status_ = 0;
  int termSignal_ = 0;
};

}  // namespace nb::test
