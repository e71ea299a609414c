#include "fanout/GreetProbe.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>

#include "fanout/Wire.h"

namespace fanout {

namespace {

using Clock = std::chrono::steady_clock;

// Longer than a relay should ever keep a newcomer waiting, short enough that
// stopping the run does not hang on a relay that never answers.
constexpr std::chrono::milliseconds kGreetTimeout{10'000};

}  // namespace

GreetProbe::GreetProbe(const Endpoint& endpoint, std::chrono::milliseconds every)
    : endpoint_(endpoint), every_(every) {}

GreetProbe::~GreetProbe() { Stop(); }

void GreetProbe::Start() {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "fanout-probe");
    try {
      Loop();
    } catch (const std::exception& e) {
      Miss(e.what());
    } catch (...) {
      Miss("unknown failure");
    }
  });
}

void GreetProbe::RequestStop() {
  {
    std::scoped_lock lock(stopLock_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
}

void GreetProbe::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void GreetProbe::Loop() {
  auto next = Clock::now();
  for (;;) {
    {
      std::unique_lock lock(stopLock_);
      if (stopSignal_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
    ProbeOnce();
    // A slow greeting delays the next probe instead of piling probes up.
    next = std::max(next + every_, Clock::now());
  }
}

void GreetProbe::ProbeOnce() {
  ++probes_;
  const auto start = Clock::now();
  int fd = -1;
  try {
    fd = ConnectClient(endpoint_);
  } catch (const std::exception& e) {
    Miss(e.what());
    return;
  }
  std::string got;
  std::string why = "no greeting within " + std::to_string(kGreetTimeout.count()) + " ms";
  bool greeted = false;
  std::uint32_t before = 0;  // lines that came ahead of the greeting
  const auto deadline = start + kGreetTimeout;
  for (auto now = start; !greeted && now < deadline; now = Clock::now()) {
    pollfd wait{fd, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) {
      why = n == 0 ? "closed by the relay before the greeting" : std::strerror(errno);
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
    // The greeting should come first; a relay that slips other lines in
    // ahead of it is noted, and the greeting is still timed.
    for (std::size_t newline; !greeted && (newline = got.find('\n')) != std::string::npos;) {
      std::string_view line(got.data(), newline);
      if (line.ends_with('\r')) line.remove_suffix(1);
      greeted = line == wire::Greeting;
      if (!greeted && before++ == 0 && firstBefore_.empty()) firstBefore_ = line.substr(0, 80);
      got.erase(0, newline + 1);
    }
  }
  const auto took = Clock::now() - start;
  if (before > 0) ++notFirst_;
  // Closed before logging in: the relay tells everyone that "Logging In" left.
  ::close(fd);
  if (greeted) {
    times_.Record(static_cast<std::uint64_t>(took / std::chrono::nanoseconds(1)));
  } else {
    Miss(why);
  }
}

void GreetProbe::Miss(const std::string& why) {
  ++missed_;
  if (firstMiss_.empty()) firstMiss_ = why;
}

}  // namespace fanout
