// What the relay keeps for clients that stopped reading costs memory in
// proportion to the bytes kept, however those bytes were cut into batches:
// a chat of short lines, each sent on its own, must not cost many times its
// size for every client that lags behind.

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "RelayHarness.h"

namespace nb::test {
namespace {

// Heap in use by the whole process, in every arena and in mapped blocks.
std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(QueuedOutput, CostsMemoryInProportionToItsBytes) {
  constexpr int kLaggers = 8;
  constexpr int kLines = 50000;
  // Startup costs and the allocator's own bookkeeping, independent of the
  // number of lines.
  constexpr std::size_t kAllowance = 2 << 20;
  // Far above the test's length, so the laggers stay queued throughout.
  RelayHarness relay(std::chrono::seconds(60));
  RawPeer poster = relay.Login("p");
  std::vector<RawPeer> laggers;
  for (int i = 0; i < kLaggers; ++i) {
    laggers.push_back(RawPeer::Connect(relay.Port(), 4096));
    ASSERT_EQ(laggers.back().ReadLine(), "Natterbx connection established...\r\n");
    laggers.back().Send("lag" + std::to_string(i) + "\r\n");  // and never reads again
    ASSERT_EQ(poster.ReadLine(), "System: lag" + std::to_string(i) + " has just logged in.\r\n");
  }
  relay.Pump();
  relay.view.entries.clear();
  const std::size_t before = HeapInUse();

  // Each line waits for its echo before the next goes, so the relay sends
  // every line as a batch of its own.
  std::size_t sentBytes = 0;  // relay-line bytes, what each lagger is sent
  for (int i = 0; i < kLines; ++i) {
    const std::string text = std::to_string(1000000 + i);
    poster.Send(text + "\r\n");
    const std::string line = "p: " + text + "\r\n";
    ASSERT_EQ(poster.ReadLine(), line);
    sentBytes += line.size();
    if (i % 1000 == 0) {
      relay.Pump();
      relay.view.entries.clear();  // the test's record, not the relay's memory
    }
  }
  relay.Pump();
  relay.view.entries.clear();
  relay.view.entries.shrink_to_fit();
  const long long growth = static_cast<long long>(HeapInUse()) - static_cast<long long>(before);

  // What waits for a lagger is what it was sent less what the kernel took
  // for it; the whole of what it was sent is used here, which overstates
  // the queue and so loosens the bound.
  EXPECT_LE(growth, static_cast<long long>(2 * sentBytes + kAllowance))
      << kLines << " lines, " << sentBytes << " bytes sent to each of " << kLaggers
      << " clients that do not read";
  EXPECT_EQ(relay.relay.ClientNames().size(), std::size_t{kLaggers + 1}) << "a lagger was dropped";
}

}  // namespace
}  // namespace nb::test
