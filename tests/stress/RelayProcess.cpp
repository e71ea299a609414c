/*
 * Starts the relay as a child process with posix_spawnp and reads its listening port from the
 * first line it writes to standard error. It then reads that child's memory, threads, descriptors
 * and CPU time from /proc, and ends it. Reap is the only place that calls waitpid. It records the
 * status once, and Running, Stop and the destructor all go through it, so the child is reaped at
 * most once.
 */
#include "stress/RelayProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/WaitFor.h"

// The environment is passed to posix_spawnp, so the relay inherits the test's environment.
extern char** environ;

namespace nb::test {

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRelayPath = NB_RELAY_PATH;
const std::string kListening = "Listening on port ";

// Reads stderr up to the first LF; the relay writes nothing else there
// unless something goes wrong.
std::string ReadFirstLine(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return line;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char c = 0;
    // One byte at a time, so nothing after the LF is taken from the pipe. A return of 0 means the
    // write end closed, for example because the relay exited.
    if (::read(fd, &c, 1) != 1) return line;
    line.push_back(c);
    if (c == '\n') return line;
  }
}

std::string ProcPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The whole of a small /proc file; empty once the process has gone.
std::string ReadProcFile(pid_t pid, const char* entry) {
  std::string content;
  const int fd = ::open(ProcPath(pid, entry).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// The number after "key:" in /proc/<pid>/status, or 0.
long StatusField(const std::string& status, const std::string& key) {
  // The search starts at a line start, so "\nVmRSS:\t 1234 kB" gives 1234. The +2 skips the LF and
  // the colon, and strtol skips the blanks.
  const auto at = status.find("\n" + key + ":");
  if (at == std::string::npos) return 0;
  return std::strtol(status.c_str() + at + key.size() + 2, nullptr, 10);
}

}  // namespace

RelayProcess::RelayProcess(const Options& options) {
  std::vector<std::string> argv;
  if (options.openFileLimit > 0) {
    const std::string limit = std::to_string(options.openFileLimit);
    // prlimit execs the relay, so the pid stays the relay's.
    argv = {"prlimit", "--nofile=" + limit + ":" + limit};
  }
  argv.insert(argv.end(), {kRelayPath, "--port", "0"});
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  int err[2];
  // O_CLOEXEC keeps both ends out of the child. The dup2 onto fd 2 makes a copy without that flag,
  // so only stderr survives exec.
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  errorPipe_ = err[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);

  const std::string line = ReadFirstLine(errorPipe_, std::chrono::seconds(10));
  if (line.rfind(kListening, 0) != 0 || line.back() != '\n') {
    throw std::runtime_error("the relay did not start listening: \"" + line + "\"");
  }
  // For "Listening on port 40123\n", stoi reads 40123 and stops at the LF.
  port_ = std::stoi(line.substr(kListening.size()));
}

RelayProcess::~RelayProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    // After SIGKILL, a blocking wait returns as soon as the process is gone, so no zombie is left
    // behind.
    Reap(0);
  }
  ::close(errorPipe_);
}

bool RelayProcess::Reap(int options) {
  if (reaped_) return true;
  // With WNOHANG, waitpid returns 0 while the child runs, so the result is false and reaped_ stays
  // unset.
  if (::waitpid(pid_, &status_, options) != pid_) return false;
  reaped_ = true;
  if (WIFSIGNALED(status_)) termSignal_ = WTERMSIG(status_);
  return true;
}

// Nothing is reaped while the child runs; once it has ended, the first call reaps it and records
// its status.
bool RelayProcess::Running() { return !Reap(WNOHANG); }

ProcessUsage RelayProcess::Usage() const {
  ProcessUsage usage;
  const std::string status = ReadProcFile(pid_, "status");
  usage.rssKiB = StatusField(status, "VmRSS");
  usage.threads = StatusField(status, "Threads");
  std::error_code error;
  for (std::filesystem::directory_iterator it(ProcPath(pid_, "fd"), error), end;
       !error && it != end; it.increment(error)) {
    ++usage.fds;
  }
  return usage;
}

std::chrono::milliseconds RelayProcess::CpuTime() const {
  const std::string stat = ReadProcFile(pid_, "stat");
  // The command name may hold blanks and parentheses; the fields after it do not.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::chrono::milliseconds(-1);
  // Field 3 (the state) follows the name; utime and stime are fields 14 and 15.
  const char* field = stat.c_str() + close + 1;
  long long utime = 0;
  long long stime = 0;
  // Fields are separated by single blanks after ") ", and each pass reads one field. Index 14 is
  // utime and index 15 is stime, both in clock ticks.
  for (int index = 3; index <= 15; ++index) {
    while (*field == ' ') ++field;
    const long long value = std::strtoll(field, nullptr, 10);
    if (index == 14) utime = value;
    if (index == 15) stime = value;
    while (*field != ' ' && *field != '\0') ++field;
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // For utime 150 and stime 50 at 100 ticks a second, the result is 200 * 1000 / 100 = 2000 ms.
  return std::chrono::milliseconds((utime + stime) * 1000 / ticks);
}

std::optional<int> RelayProcess::Stop(std::chrono::milliseconds timeout) {
  // A relay that has already ended is not signalled. Its recorded status is used instead.
  if (!reaped_) ::kill(pid_, SIGTERM);
  if (!WaitFor([this] { return Reap(WNOHANG); }, timeout)) return std::nullopt;
  // An end by signal gives nullopt, and termSignal_ was set in Reap.
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

}  // namespace nb::test
