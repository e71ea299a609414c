// Who gets which line first: a new connection's greeting comes before
// anything others cause, the view lists messages in the order the clients
// receive them, and a client ended by the relay gets its own leave notice.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RelayHarness.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kGreeting = "Natterbx connection established...\r\n";

// Applies the relay's view updates on this thread, the view's, as the
// window's event loop does, until done holds.
template <typename Done>
void PumpUntil(RelayHarness& relay, const Done& done) {
  while (!done()) {
    relay.Pump();
    std::this_thread::sleep_for(1ms);  // the pump's pace, not a wait for an event
  }
}

TEST(WireOrder, EveryNewConnectionIsGreetedBeforeAnyRelayLine) {
  constexpr int kNewcomers = 100;
  RelayHarness relay;
  std::atomic<bool> stop{false};
  std::vector<std::thread> flood;
  std::vector<RawPeer> flooders;
  for (const char* name : {"f1", "f2"}) flooders.push_back(relay.Login(name));
  for (RawPeer& flooder : flooders) {
    flood.emplace_back([&stop, &flooder] {
      for (int i = 0; !stop; ++i) flooder.Send("flood " + std::to_string(i) + "\r\n");
    });
    flood.emplace_back([&stop, &flooder] {
      while (!stop) flooder.ReadLine(100ms);
    });
  }
  // The newcomers connect, and the flood ends, on a thread of their own, as
  // this one is the view's and keeps the view's queue moving all along. The
  // newcomers stop at the first one greeted wrongly.
  std::vector<std::string> firstLines;  // the newcomers' thread, then this one after the join
  std::atomic<bool> finished{false};
  std::thread newcomers([&] {
    for (int i = 0; i < kNewcomers; ++i) {
      RawPeer newcomer = RawPeer::Connect(relay.Port());
      firstLines.push_back(newcomer.ReadLine());
      if (firstLines.back() != kGreeting) break;
    }
    stop = true;
    for (std::thread& thread : flood) thread.join();
    finished = true;
  });
  PumpUntil(relay, [&] { return finished.load(); });
  newcomers.join();
  for (std::size_t i = 0; i < firstLines.size(); ++i) {
    EXPECT_EQ(firstLines[i], kGreeting) << "newcomer " << i;
  }
  EXPECT_EQ(firstLines.size(), std::size_t{kNewcomers});
}

TEST(WireOrder, TheViewListsMessagesInTheOrderTheClientsReceiveThem) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 500;
  RelayHarness relay;
  RawPeer watcher = relay.Login("watcher");
  std::vector<RawPeer> senders;
  for (int s = 0; s < kSenders; ++s) senders.push_back(relay.Login("s" + std::to_string(s)));
  for (int s = 0; s < kSenders; ++s) watcher.ReadLine();  // the senders' join notices

  std::vector<std::thread> posting;
  for (RawPeer& sender : senders) {
    posting.emplace_back([&sender] {
      for (int i = 0; i < kPerSender; ++i) sender.Send(std::to_string(i) + "\r\n");
    });
  }
  Lines received;
  for (int i = 0; i < kSenders * kPerSender; ++i) {
    std::string line = watcher.ReadLine();
    ASSERT_FALSE(line.empty()) << "after " << i << " lines";
    received.push_back(line.substr(0, line.size() - 2));
  }
  for (std::thread& thread : posting) thread.join();

  relay.Pump();
  Lines shown;
  for (const std::string& entry : relay.view.entries) {
    if (entry.rfind("System: ", 0) != 0) shown.push_back(entry);
  }
  EXPECT_EQ(shown, received);
}

TEST(WireOrder, AClientEndedForAnOverlongLineGetsItsOwnLeaveNotice) {
  RelayHarness relay;
  RawPeer alice = relay.Login("alice");
  // The close comes right after the notice is queued, so a race shows only
  // now and then: try it a few times.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RawPeer bob = relay.Login("bob");
    EXPECT_EQ(alice.ReadLine(), "System: bob has just logged in.\r\n");
    bob.Send(std::string(16385, 'x'));
    EXPECT_EQ(bob.ReadLine(), "System: bob has left the Gabworks.\r\n");
    EXPECT_TRUE(bob.WaitClosed());
    EXPECT_EQ(alice.ReadLine(), "System: bob has left the Gabworks.\r\n");
    relay.Pump();
  }
}

}  // namespace
}  // namespace nb::test
