/*
 * A line-based chat client for the stress tests. A reader thread logs every line the relay sends
 * into a TrafficLog and wakes waiters on a condition variable. The constructor starts that thread
 * before sending the name, then waits for the greeting and welcome. The Wait functions block on
 * predicates over the log, and Log hands out a copy. StopReading must end the thread before the
 * client is destroyed or its socket reset.
 */
#include "stress/StressClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace nb::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kGreeting = "Natterbx connection established...";
constexpr std::string_view kWelcome = "Welcome to the Natterbox.";
// How often the reader looks at its stop flag while nothing arrives.
constexpr int kReaderPollMs = 20;

}  // namespace

StressClient::StressClient(int port, std::string name, std::chrono::milliseconds timeout)
    : name_(std::move(name)), peer_(RawPeer::Connect(port)) {
  // The reader runs before anything is sent, so every reply is logged and the waits below can see
  // it.
  reader_ = std::thread([this] { ReadLoop(); });
  try {
    Post(name_);
    if (!WaitForLine(kGreeting, timeout) || !WaitForLine(kWelcome, timeout)) {
      throw std::runtime_error(name_ + " got no greeting or no welcome from the relay");
    }
  } catch (...) {
    // Joins the thread before the exception leaves the constructor. A joinable std::thread being
    // destroyed would call std::terminate.
    StopReading();
    throw;
  }
}

StressClient::~StressClient() { StopReading(); }

void StressClient::StopReading() {
  // The loop sees the flag within one poll period of kReaderPollMs.
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
}

void StressClient::Post(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  peer_.Send(line);
}

void StressClient::Send(std::string_view bytes) { peer_.Send(bytes); }

void StressClient::Reset() {
  // The reader stops first, so it never reads from a socket that is being reset.
  StopReading();
  peer_.Reset();
}

bool StressClient::WaitUntil(const std::function<bool(const TrafficLog&)>& condition,
                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  // The predicate is checked under lock_ at the start and after every notify from ReadLoop. Lines
  // that arrived earlier satisfy it at once.
  return changed_.wait_for(lock, timeout, [&] { return condition(log_); });
}

bool StressClient::WaitForLine(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil([text](const TrafficLog& log) { return log.Find(text) != nullptr; }, timeout);
}

bool StressClient::WaitForNumbered(std::string_view sender, std::uint64_t count,
                                   std::chrono::milliseconds timeout) {
  return WaitUntil(
      [sender, count](const TrafficLog& log) { return log.Sender(sender).received >= count; },
      timeout);
}

TrafficLog StressClient::Log() const {
  std::scoped_lock lock(lock_);
  return log_;
}

void StressClient::ReadLoop() {
  std::string pending;
  char chunk[1 << 16];
  while (!stopping_) {
    pollfd pfd{peer_.Fd(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, kReaderPollMs);
    // The timeout only serves to let the loop recheck stopping_.
    if (ready <= 0) continue;
    const ssize_t n = ::recv(peer_.Fd(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A return of 0 means end of file. Any other failure is treated the same way, as the relay
    // closing the connection.
    if (n <= 0) {
      closedByRelay_ = true;
      std::scoped_lock lock(lock_);
      changed_.notify_all();
      return;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    const auto now = Clock::now();
    std::size_t start = 0;
    {
      std::scoped_lock lock(lock_);
      // For pending "ab\r\nc", "ab" is logged with crlf true, and start moves to 4.
      for (auto lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n', start)) {
        // The lf > start check means a bare "\n" is logged as an empty line without CRLF.
        const bool crlf = lf > start && pending[lf - 1] == '\r';
        log_.Add(std::string_view(pending).substr(start, lf - start - (crlf ? 1 : 0)), crlf, now);
        start = lf + 1;
      }
    }
    changed_.notify_all();
    // Only whole lines are removed; an unfinished line waits in pending for the next chunk.
    pending.erase(0, start);
  }
}

}  // namespace nb::test
