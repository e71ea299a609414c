/*
 * Starts the relay as a child process, learns its listening port from its standard error, and
 * later stops it and times the stop. Start forks and execs the child with standard error on a
 * pipe, then reads that pipe byte by byte until the port line appears. Once the port is known, a
 * forwarder thread copies the rest of the pipe to our own standard error. Stop signals and reaps
 * the child, and only after that joins the forwarder, which ends when the pipe reports end of
 * file.
 */
#include "fanout/RelayProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fanout {

namespace {

constexpr std::string_view kListening = "Listening on port ";
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(10);

[[noreturn]] void ExecChild(const std::string& path, int errWrite) {
  // The relay must not outlive a generator that crashed or was killed.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Standard input and output go to /dev/null and standard error to the pipe; copies made by dup2
  // do not carry O_CLOEXEC, so all three survive the exec.
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0 || ::dup2(devNull, STDOUT_FILENO) < 0 ||
      ::dup2(errWrite, STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  std::string port = "0";
  std::string portFlag = "--port";
  std::string program = path;
  // execv takes non-const char pointers, so the arguments live in local strings whose buffers can
  // be handed over.
  char* argv[] = {program.data(), portFlag.data(), port.data(), nullptr};
  ::execv(path.c_str(), argv);
  // Reached only when exec failed. The reason goes to the pipe without a newline, so Start sees
  // end of file and throws "relay ended before listening: " followed by that text.
  const char* why = std::strerror(errno);
  (void)!::write(STDERR_FILENO, why, std::strlen(why));
  ::_exit(127);
}

}  // namespace

RelayProcess::~RelayProcess() { Stop(); }

std::string RelayProcess::DefaultPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "natterbox-relay";
  // Example: a program at /b/bench/fanout gives /b/bench/../server/<relay>, which normalises to
  // /b/server/<relay>.
  return (self.parent_path() / ".." / "server" / "natterbox-relay").lexically_normal().string();
}

void RelayProcess::Start(const std::string& path) {
  if (::access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error("relay program not found or not executable: " + path);
  }
  int pipeFds[2];
  // Both pipe ends close on exec. Because the child has already duplicated the write end onto
  // standard error, the exec leaves it only that copy.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) ExecChild(path, pipeFds[1]);
  ::close(pipeFds[1]);
  errFd_ = pipeFds[0];

  // Read byte-wise up to the port line, so nothing after it is consumed here.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{errFd_, POLLIN, 0};
    // A poll that times out, or a deadline already passed, ends the start. Errors and hang-ups
    // from poll fall through to the read below.
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) {
      throw std::runtime_error("relay did not report its port in time");
    }
    char c = 0;
    const ssize_t got = ::read(errFd_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("relay ended before listening: " + line);
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.starts_with(kListening)) {
      // atoi stops at the first non-digit and yields 0 for text that is not a number, which the
      // check after the loop rejects.
      port_ = std::atoi(line.c_str() + kListening.size());
      break;
    }
    // Lines before the port line are echoed with a "relay: " prefix rather than dropped.
    std::fprintf(stderr, "relay: %s\n", line.c_str());
    line.clear();
  }
  if (port_ <= 0) throw std::runtime_error("relay reported no usable port");
  forwarder_ = std::thread([this] { Forward(); });
}

void RelayProcess::Forward() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(errFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    std::fwrite(buffer, 1, static_cast<std::size_t>(got), stderr);
  }
}

int RelayProcess::Stop() {
  // A second call, such as the one from the destructor after an explicit Stop, finds pid_ reset
  // and does nothing.
  if (pid_ <= 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid_, SIGTERM);
  int status = 0;
  bool exited = false;
  const auto deadline = start + kStopTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited = true;
      break;
    }
    // Fine enough for the stop time to be a figure of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!exited) {
    std::fprintf(stderr, "relay did not stop within %lld s; killing it\n",
                 static_cast<long long>(kStopTimeout.count()));
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  stopSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  pid_ = -1;
  // Its end of the pipe is closed now, so the forwarder sees end of file.
  if (forwarder_.joinable()) forwarder_.join();
  if (errFd_ >= 0) ::close(errFd_);
  errFd_ = -1;
  // A relay that died from a signal, including SIGTERM it did not handle, is not WIFEXITED and so
  // reports -1.
  if (!exited || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace fanout
