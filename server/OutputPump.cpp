#include "server/OutputPump.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "protocol/ErrorHook.h"

namespace nb {

namespace {

// How often a writer that waits for room looks whether its end has come.
constexpr int kPollSliceMs = 100;

// Writes a first part of bytes once fd has room within timeoutMs. The part is
// at most PIPE_BUF bytes: a pipe that poll calls writable takes that much
// without blocking. Returns the bytes written, 0 if there was no room in
// time, -1 if fd failed (its reader gone, a full disk).
ssize_t WriteSome(int fd, std::string_view bytes, int timeoutMs) {
  pollfd pfd{fd, POLLOUT, 0};
  const int ready = ::poll(&pfd, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
  if (ready < 0) return -1;
  const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), std::size_t{PIPE_BUF}));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return n;
}

}  // namespace

OutputPump::OutputPump(int out, int report)
    : out_(out), report_(report), thread_([this] { Run(); }) {}

OutputPump::~OutputPump() { Finish(); }

bool OutputPump::Hold(std::string_view entry) {
  if (pending_.size() + inFlight_ + entry.size() + 2 > kMaxHeld) {
    ++dropped_;
    return false;
  }
  pending_.append(entry).append("\r\n");
  ends_.push_back(pending_.size());
  return true;
}

void OutputPump::Append(std::string_view entry) {
  bool wake;
  {
    MutexLock lock(lock_);
    const bool wasEmpty = pending_.empty();
    wake = Hold(entry) && wasEmpty;
  }
  // The writer waits only while nothing is pending.
  if (wake) queued_.NotifyOne();
}

void OutputPump::Append(const std::vector<std::string>& entries) {
  bool wake;
  {
    MutexLock lock(lock_);
    const bool wasEmpty = pending_.empty();
    for (const std::string& entry : entries) Hold(entry);
    wake = wasEmpty && !pending_.empty();
  }
  if (wake) queued_.NotifyOne();
}

void OutputPump::Finish() {
  if (!thread_.joinable()) return;
  {
    MutexLock lock(lock_);
    finishing_ = true;
    deadline_ = Clock::now() + kFinishBound;
  }
  queued_.NotifyOne();
  thread_.join();
}

void OutputPump::Run() {
  try {
    std::string batch;
    std::vector<std::size_t> ends;
    for (;;) {
      {
        MutexLock lock(lock_);
        while (pending_.empty() && !finishing_) queued_.Wait(lock_);
        if (pending_.empty()) break;  // finishing, and everything is out
        batch.swap(pending_);
        ends.swap(ends_);
        inFlight_ = batch.size();
      }
      bool failed = false;
      const std::size_t done = WriteOut(batch, failed);
      std::uint64_t dropped = 0;
      {
        MutexLock lock(lock_);
        inFlight_ = 0;
        if (done < batch.size() && !failed) {
          // The end came with out still stuck: neither the rest of the batch
          // nor what waits behind it reached the reader whole.
          const auto whole = std::upper_bound(ends.begin(), ends.end(), done) - ends.begin();
          dropped_ += ends.size() - static_cast<std::size_t>(whole) + ends_.size();
          pending_.clear();
          ends_.clear();
          break;
        }
        // Output flows: a batch went out whole (or out_ failed, which loses
        // the batch unreported, as a failed write always did).
        dropped = std::exchange(dropped_, 0);
      }
      if (dropped > 0 && !Report(dropped)) {
        MutexLock lock(lock_);
        dropped_ += dropped;  // told with the next count instead
      }
      // The storage is kept for the next swap, unless it is far bigger than
      // what it carried: a quiet relay need not keep a past flood's.
      constexpr std::size_t kAlwaysKept = 64 << 10;
      if (batch.capacity() > kAlwaysKept && batch.size() < batch.capacity() / 4) {
        std::string().swap(batch);
        std::vector<std::size_t>().swap(ends);
      }
      batch.clear();
      ends.clear();
    }
    std::uint64_t dropped;
    {
      MutexLock lock(lock_);
      dropped = std::exchange(dropped_, 0);
    }
    if (dropped > 0) Report(dropped);
  } catch (...) {
    // Nothing here throws in practice; if it did, the relay must go on
    // without its output rather than end.
    ReportCurrentException("output thread");
  }
}

std::size_t OutputPump::WriteOut(std::string_view bytes, bool& failed) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    int waitMs = kPollSliceMs;
    {
      MutexLock lock(lock_);
      inFlight_ = bytes.size() - done;
      if (finishing_) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) break;
        waitMs = static_cast<int>(std::min<decltype(left)>(left, waitMs));
      }
    }
    const ssize_t n = WriteSome(out_, bytes.substr(done), waitMs);
    if (n < 0) {
      failed = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool OutputPump::Report(std::uint64_t dropped) {
  const std::string line = "natterbox-relay: " + std::to_string(dropped) +
                           " conversation entries dropped: standard output did not keep up\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = WriteSome(report_, rest, kPollSliceMs);
    // A line cut short cannot be taken back; one never started can wait.
    if (n <= 0) return rest.size() < line.size();
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace nb
