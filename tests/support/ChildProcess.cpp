#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nb::test {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (char** var = environ; *var != nullptr; ++var) vars.push_back(*var);
  for (const std::string& var : env) vars.push_back(const_cast<char*>(var.c_str()));
  vars.push_back(nullptr);
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_.fd = out[0];
  error_.fd = err[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseInput();
  ::close(output_.fd);
  ::close(error_.fd);
}

void ChildProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to child failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

bool ChildProcess::Fill(Stream& stream, Clock::time_point deadline) {
  if (stream.ended) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd pfd{stream.fd, POLLIN, 0};
  if (::poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return true;
    stream.ended = true;
    return false;
  }
  stream.pending.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string ChildProcess::ReadLine(Stream& stream, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto lf = stream.pending.find('\n');
    if (lf != std::string::npos) {
      std::string line = stream.pending.substr(0, lf + 1);
      stream.pending.erase(0, lf + 1);
      return line;
    }
    if (!Fill(stream, deadline)) return {};
  }
}

std::string ChildProcess::ReadOutputLine(std::chrono::milliseconds timeout) {
  return ReadLine(output_, timeout);
}

std::string ChildProcess::ReadErrorLine(std::chrono::milliseconds timeout) {
  return ReadLine(error_, timeout);
}

std::string ChildProcess::ReadAllOutput(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!output_.ended && Clock::now() < deadline) Fill(output_, deadline);
  std::string all;
  all.swap(output_.pending);
  return all;
}

void ChildProcess::Signal(int signal) { ::kill(pid_, signal); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reaped_) {
    pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

}  // namespace nb::test
