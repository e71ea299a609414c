#pragma once
// Options every connection socket gets, on both ends.

#include <climits>

namespace nb {

// TCP keep-alive: the protocol itself has none, so without it a peer that
// vanished without closing (power off, cable out) would stay connected
// forever. The defaults drop such a peer within about two minutes, whether
// the connection was quiet (keep-alive probes) or had data on its way to
// the peer (the same time as a limit on unacknowledged data).
struct KeepAlive {
  int idleSeconds = 60;      // quiet time before the first probe
  int intervalSeconds = 10;  // between unanswered probes
  int probes = 6;            // unanswered probes before the connection is dropped
};

// The longest limit on unacknowledged data that a socket takes
// (TCP_USER_TIMEOUT is an int of milliseconds): a little under 25 days.
inline constexpr long long kMaxUserTimeoutMs = INT_MAX;

// The limit on unacknowledged data that goes with keepAlive: the time the
// probes take to give up on a quiet peer, in milliseconds. In 64 bits, as
// the largest values the system takes for each part (32767 s, 32767 s and
// 127 probes) come to more than an int holds. Any thread.
constexpr long long UserTimeoutMs(const KeepAlive& keepAlive) noexcept {
  return (static_cast<long long>(keepAlive.idleSeconds) +
          static_cast<long long>(keepAlive.intervalSeconds) * keepAlive.probes) *
         1000;
}

// The keep-alive for connections made from now on. Set it at start-up,
// before any connection exists. Any thread.
void SetKeepAlive(const KeepAlive& keepAlive) noexcept;

// Nagle's delay off (a line is sent at once and on its own) and keep-alive
// on. Set-up time, before the socket is shared.
void PrepareConnectionSocket(int fd) noexcept;

// Raises this process's open-file limit as far as its hard limit allows: the
// relay needs a descriptor per connection. Start-up only.
void RaiseOpenFileLimit() noexcept;

}  // namespace nb
