// 2,000 connections opened and closed as fast as the relay takes them, then
// 1,000 that stay idle, against a relay allowed fewer descriptors than that:
// it runs out, and its accept loop must neither crash nor spin meanwhile,
// must keep serving the clients it has, and must take new ones again once
// descriptors are free. Every accepted connection costs the relay a thread
// too, so this also walks it up to about a thousand threads and back.

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "stress/NumberedText.h"
#include "stress/PendingConnects.h"
#include "stress/StressFixture.h"
#include "support/TimeScale.h"
#include "support/WaitFor.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Below kIdleConnections plus the relay's own descriptors, so that the idle
// connections exhaust them.
constexpr int kOpenFileLimit = 960;
constexpr int kStormCycles = 2000;
constexpr std::size_t kIdleConnections = 1000;

// This process holds the idle connections too.
bool EnoughOwnDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t wanted = kIdleConnections + 200;
  if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur >= wanted;
}

class ConnectionStorm : public StressTest {};

TEST_F(ConnectionStorm, OutOfDescriptorsNeitherCrashesNorSpinsAndServesAgain) {
  if (!EnoughOwnDescriptors()) GTEST_SKIP() << "this process may not open enough files";
  StartRelay({.args = {}, .openFileLimit = kOpenFileLimit});
  auto chatA = Join("chat-a");
  auto chatB = Join("chat-b");
  std::uint64_t posted = 0;

  // Chat goes on throughout, so that relay lines are on their way to every
  // peer while connections come and go.
  std::atomic<bool> stormOver{false};
  std::thread chatting([&] {
    while (!stormOver) {
      chatA->Post(MakeNumberedText(posted++, 60));
      std::this_thread::sleep_for(1ms);  // the chat rate
    }
  });
  const std::string greeting = "Natterbx connection established...\r\n";
  int notGreetedFirst = 0;
  std::string firstWrongLine;
  const auto stormStart = Clock::now();
  for (int i = 0; i < kStormCycles; ++i) {
    RawPeer peer = RawPeer::Connect(Port());
    // Half close at once, half once the greeting has come: the relay then
    // meets the close at different points of setting a peer up. A relay
    // line caused by another client may come before the greeting (the new
    // connection is live before its own thread greets it); anything else
    // may not.
    if (i % 2 == 1) {
      for (std::string line = peer.ReadLine(); line != greeting; line = peer.ReadLine()) {
        const bool relayLine = line.rfind("chat-a: ", 0) == 0 || line.rfind("System: ", 0) == 0;
        if (!relayLine) {
          if (notGreetedFirst++ == 0) firstWrongLine = line;
          break;
        }
      }
    }
  }
  const auto stormTime = Clock::now() - stormStart;
  stormOver = true;
  chatting.join();
  Report("storm_cycles_time",
         std::chrono::duration_cast<std::chrono::milliseconds>(stormTime).count(), "ms");
  Report("storm_greeting_missing", notGreetedFirst, "connections");
  EXPECT_EQ(notGreetedFirst, 0) << "connections that got no greeting after their relay lines; "
                                   "the first of them got: "
                                << firstWrongLine;
  ASSERT_TRUE(Relay().Running());
  EXPECT_TRUE(chatB->WaitForNumbered("chat-a", posted));

  PendingConnects idle(Port(), kIdleConnections);
  ProcessUsage full;
  const bool exhausted = WaitFor(
      [&] {
        full = RelayUsage();
        return full.fds >= kOpenFileLimit;
      },
      30s);
  Report("storm_relay_fds_at_most", full.fds, "fds");
  Report("storm_relay_threads_at_most", full.threads, "threads");
  Report("storm_idle_established", static_cast<long long>(idle.Established()), "connections");
  ASSERT_TRUE(exhausted) << "the relay never ran out of descriptors: " << full.fds;

  const auto cpu = CpuOver(kIdleWindow);
  Report("storm_cpu_out_of_descriptors", cpu.count(), "ms");
  // An accept loop that retried at once would use the whole window.
  EXPECT_LE(cpu, Scaled(kIdleCpuAllowance)) << "the relay spins while out of descriptors";
  // The clients it has are served on.
  chatA->Post(MakeNumberedText(posted++, 60));
  EXPECT_TRUE(chatB->WaitForNumbered("chat-a", posted));
  ASSERT_TRUE(Relay().Running());

  idle.CloseAll();
  // Every idle connection it took now leaves with a notice to everybody
  // left, so the new login may wait for a while.
  const auto freed = Clock::now();
  auto newcomer = std::make_unique<StressClient>(Port(), "newcomer", 60s);
  Report("storm_login_after_freeing",
         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - freed).count(), "ms");
  newcomer->Post("back in business");
  EXPECT_TRUE(chatA->WaitForLine("newcomer: back in business"));
  EXPECT_TRUE(newcomer->WaitForLine("newcomer: back in business"));
  const TrafficLog log = chatB->Log();
  EXPECT_EQ(log.Sender("chat-a").misplaced, 0u);
  EXPECT_EQ(log.Malformed(), 0u);

  newcomer.reset();
  chatA.reset();
  chatB.reset();
  // After a thousand threads have come and gone, glibc keeps some of their
  // stacks for reuse and each of its per-thread malloc arenas (8 per core)
  // keeps a heap: cache, not a leak. A leak per connection would still
  // show: 3,000 connections leaking even one 32 KiB read buffer are 94 MiB.
  const long rssSlackKiB = 16 * 1024;
  ExpectRecoveredAndStop(rssSlackKiB);
}

}  // namespace
}  // namespace nb::test
