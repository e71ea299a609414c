#pragma once
// A program run by a test, with its standard input, output and error piped.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nb::test {

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH when it has no slash) in this
  // process's environment with the NAME=value entries of env added.
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& env = {});
  // Kills the program if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Write(std::string_view bytes);
  void CloseInput();
  // The next line (LF included) of standard output or error; empty on
  // timeout or end of stream.
  std::string ReadOutputLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::string ReadErrorLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Everything written to standard output until it closes.
  std::string ReadAllOutput(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Signal(int signal);
  // The exit status, or nullopt if it has not ended within the time (or
  // ended by a signal).
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct Stream {
    int fd = -1;
    std::string pending;
    bool ended = false;
  };
  bool Fill(Stream& stream, std::chrono::steady_clock::time_point deadline);
  std::string ReadLine(Stream& stream, std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  Stream output_;
  Stream error_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace nb::test
