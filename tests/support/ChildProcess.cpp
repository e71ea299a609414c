/*
 * Starts a program with fork and execve, wiring each standard stream to a pipe, /dev/null or this
 * process's own, and learns of a failed exec through a close-on-exec status pipe. Output and error
 * each have a Pipe: Fill does one poll and read into pending, ReadLine cuts whole lines from it,
 * and Follow hands the rest of the stream to a thread. Reap alone calls waitpid, waiting on a
 * pidfd or in 1 ms polls. Running, Wait, Stop, Kill and the destructor go through Reap, and Reaped
 * joins the followers once the status is stored.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace nb::test {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until deadline for poll: -1 for none, 0 once it has passed.
int Left(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  // Rounding up keeps poll waiting while any time is left: 0.3 ms gives 1, not 0. The clamp turns
  // a passed deadline into 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// argv[0] as execve needs it: PATH is searched here, before the fork, since
// the child of a threaded process may only make async-signal-safe calls.
std::string Resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // The <= lets a trailing colon give one last empty entry, which means the current directory:
  // "a:" tries "a", then ".".
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // With no match, execve gets the bare name, which it takes as relative to the working directory,
  // and its errno comes back through the status pipe.
  return program;
}

// The child's end of one standard stream: a pipe end, /dev/null, or -1 for
// this process's own.
int ChildEnd(ChildProcess::Stream stream, bool forReading, int pipeEnds[2], int& ours) {
  // forReading is true for standard input. ours gets this process's pipe end and is left alone for
  // kNull and kInherit.
  switch (stream) {
    case ChildProcess::Stream::kPipe:
      // Close-on-exec keeps both ends out of any other child; the child's dup2 copy on 0, 1 or 2
      // lacks the flag.
      if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      ours = forReading ? pipeEnds[1] : pipeEnds[0];
      return forReading ? pipeEnds[0] : pipeEnds[1];
    case ChildProcess::Stream::kNull: {
      const int fd = ::open("/dev/null", (forReading ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open /dev/null");
      return fd;
    }
    case ChildProcess::Stream::kInherit:
      break;
  }
  return -1;
}

}  // namespace

// Everything execve needs is built before the fork, since the child may only make
// async-signal-safe calls.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess: no program");
  const std::string path = Resolve(argv[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (char** var = environ; *var != nullptr; ++var) vars.push_back(*var);
  for (const std::string& var : options.env) vars.push_back(const_cast<char*>(var.c_str()));
  vars.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
  const int childIn = ChildEnd(options.input, true, in, input_);
  const int childOut = ChildEnd(options.output, false, out, output_.fd);
  const int childErr = ChildEnd(options.error, false, err, error_.fd);
  // Closed by a successful exec; otherwise carries its errno back.
  if (::pipe2(status, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t starter = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    // The death signal is set after the fork, so a starter that ended in between would never send
    // it; the getppid check catches that.
    if (options.endWithStarter) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != starter) ::_exit(127);  // the starter is gone already
    }
    const int ends[3] = {childIn, childOut, childErr};
    for (int target = 0; target < 3; ++target) {
      // This happens when this process started with a standard stream closed, so the pipe end
      // itself got that number.
      if (ends[target] == target) {
        ::fcntl(target, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
      } else if (ends[target] >= 0) {
        ::dup2(ends[target], target);
      }
    }
    ::execve(path.c_str(), args.data(), vars.data());
    const int error = errno;
    (void)!::write(status[1], &error, sizeof error);
    ::_exit(127);
  }
  const int forkError = errno;
  // While status[1] stays open here, the read below never sees end of file; the other child ends
  // left open would likewise hide the streams' end.
  for (int fd : {childIn, childOut, childErr, status[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid_ < 0) {
    ::close(status[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(forkError));
  }
  // 0 bytes means the exec closed the last write end; otherwise the child sent its errno.
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(status[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  // This is -1 on kernels without pidfd_open; Reap then polls every millisecond.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // The child has already exited with 127. The destructor does not run for a throwing constructor,
  // so the descriptors are closed here.
  if (got > 0) {
    Reap(std::chrono::milliseconds::max());
    for (int fd : {input_, output_.fd, error_.fd, pidfd_}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(execError));
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) Kill();
  for (Pipe* pipe : {&output_, &error_}) {
    // This covers a follower started after the program was reaped: it is joined before its
    // descriptor closes under it.
    if (pipe->follower.joinable()) pipe->follower.join();
    if (pipe->fd >= 0) ::close(pipe->fd);
  }
  CloseInput();
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // The write blocks while the pipe is full. An input_ of -1 makes it fail and throw.
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to child failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildProcess::CloseInput() {
  // The child sees end of input only once this end closes; setting -1 makes later calls harmless.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// True means look again (bytes were appended, or a signal interrupted); false means timeout, end
// of stream or no pipe.
bool ChildProcess::Fill(Pipe& pipe, Clock::time_point deadline) {
  if (pipe.ended || pipe.fd < 0) return false;
  pollfd pfd{pipe.fd, POLLIN, 0};
  const int ready = ::poll(&pfd, 1, Left(deadline));
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char buffer[65536];
  const ssize_t n = ::read(pipe.fd, buffer, sizeof buffer);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return true;
    pipe.ended = true;
    return false;
  }
  pipe.pending.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// One deadline bounds the whole call; a last piece without LF stays in pending.
std::string ChildProcess::ReadLine(Pipe& pipe, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto lf = pipe.pending.find('\n');
    if (lf != std::string::npos) {
      std::string line = pipe.pending.substr(0, lf + 1);
      pipe.pending.erase(0, lf + 1);
      return line;
    }
    if (!Fill(pipe, deadline)) return {};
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

void ChildProcess::FollowOutput(LineSink sink) { Follow(output_, std::move(sink)); }

void ChildProcess::FollowError(LineSink sink) { Follow(error_, std::move(sink)); }

void ChildProcess::Follow(Pipe& pipe, LineSink sink) {
  if (pipe.fd < 0 || pipe.follower.joinable()) {
    throw std::logic_error("ChildProcess: the stream is not a pipe, or is followed already");
  }
  // The thread refers to a member Pipe, so Reaped and the destructor join it before the object
  // goes.
  pipe.follower = std::thread([&pipe, sink = std::move(sink)] {
    const auto never = Clock::time_point::max();
    // start marks the first byte not yet handed out, and the buffer is trimmed once per refill:
    // with "a\nb\nc" the sink gets "a\n" and "b\n", then 4 bytes are erased and "c" waits.
    std::size_t start = 0;
    for (;;) {
      const auto lf = pipe.pending.find('\n', start);
      if (lf != std::string::npos) {
        sink(std::string_view(pipe.pending).substr(start, lf + 1 - start));
        start = lf + 1;
        continue;
      }
      pipe.pending.erase(0, start);
      start = 0;
      // Without a deadline Fill only returns false at the end of the stream.
      if (!Fill(pipe, never) && pipe.ended) break;
    }
    if (!pipe.pending.empty()) sink(pipe.pending);
    pipe.pending.clear();
  });
}

void ChildProcess::Signal(int signal) {
  if (!reaped_) ::kill(pid_, signal);
}

void ChildProcess::Reaped(int status) {
  reaped_ = true;
  status_ = status;
  if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
  // The program is gone, so its ends of the pipes are closed (unless it left
  // a child of its own holding them) and the followers are near the end.
  for (Pipe* pipe : {&output_, &error_}) {
    if (pipe->follower.joinable()) pipe->follower.join();
  }
}

bool ChildProcess::Reap(std::chrono::milliseconds timeout) {
  if (reaped_) return true;
  // Adding milliseconds::max() to now() would overflow, so no limit becomes time_point::max().
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG keeps waitpid from blocking; the waiting is done by poll, bounded by the deadline.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      Reaped(status);
      return true;
    }
    if (done < 0 && errno != EINTR) return false;  // not ours to wait for
    if (!forever && Clock::now() >= deadline) return false;
    if (pidfd_ >= 0) {
      // Readable once the program has ended.
      pollfd pfd{pidfd_, POLLIN, 0};
      ::poll(&pfd, 1, Left(deadline));
    } else {
      // Kernels before 5.3 have no pidfd: look again shortly.
      const int left = Left(deadline);
      ::poll(nullptr, 0, left < 0 ? 1 : std::min(left, 1));
    }
  }
}

// A zero timeout makes one check; if waitpid fails, the program still counts as running.
bool ChildProcess::Running() { return !Reap(std::chrono::milliseconds::zero()); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!Reap(timeout)) return std::nullopt;
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds timeout) {
  Signal(SIGTERM);
  return Wait(timeout);
}

void ChildProcess::Kill() {
  Signal(SIGKILL);
  Reap(std::chrono::milliseconds::max());
}

}  // namespace nb::test
