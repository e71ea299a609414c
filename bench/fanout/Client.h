#pragma once
// One simulated chat client: its socket and what its reader has seen.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fanout/Message.h"

namespace fanout {

// Increment for a counter that only one thread writes: a plain load and store,
// no locked instruction on the hot path.
template <typename T>
void Bump(std::atomic<T>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

struct Client {
  Client(std::uint32_t clientIndex, std::uint32_t senders, bool isStuck, bool isWeb)
      : index(clientIndex),
        name(kNamePrefix + std::to_string(clientIndex)),
        stuck(isStuck),
        web(isWeb),
        nextSeq(senders, 0) {}

  // Set before the client is handed to a reader; constant afterwards.
  const std::uint32_t index;
  const std::string name;
  const bool stuck;  // reads until its welcome, then never again
  const bool web;    // a browser: WebSocket frames instead of bare lines
  int fd = -1;

  // The reader thread of this client only; others read them after it ended.
  // A line's start whose end has not come yet; for a browser, the start of
  // the response head or of a frame.
  std::string carry;
  bool upgraded = false;                          // a browser's response head has been read
  std::vector<std::uint64_t> nextSeq;             // per sender: the seq expected next
  std::uint64_t orderHash = 0xcbf29ce484222325u;  // over the (sender, seq) sequence
  std::uint64_t orderErrors = 0;
  std::uint64_t foreignLines = 0;  // lines that are none of the expected kinds
  std::string firstProblem;

  // Written by the reader thread; main follows progress through them.
  std::atomic<bool> greeted{false};
  std::atomic<bool> welcomed{false};
  std::atomic<bool> lost{false};
  std::atomic<std::uint32_t> joins{0};
  std::atomic<std::uint32_t> leaves{0};       // of clients that should have stayed
  std::atomic<std::uint32_t> stuckLeaves{0};  // of stuck clients: the relay dropped them
  std::atomic<std::uint64_t> received{0};     // our messages, from any sender

  // Written by the reader thread, read by the sender thread: how many of this
  // client's own messages have come back to it. On a line of its own so the
  // sender's polling does not pull in the fields above.
  alignas(64) std::atomic<std::uint64_t> acked{0};
};

}  // namespace fanout
