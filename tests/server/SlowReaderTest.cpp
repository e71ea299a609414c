// A client that stops reading must not freeze the relay: once a write to it
// cannot finish within the bound, it is dropped with its leave notice, and
// everybody else goes on receiving every line in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RelayHarness.h"

namespace nb::test {
namespace {

constexpr std::chrono::milliseconds kBound{300};  // the relay's write bound, shortened for the test
constexpr int kLinesEach = 3000;                  // 3 MB per poster: more than a stuck socket holds
const std::string kPadding(1000, 'p');

TEST(SlowReader, IsDroppedAfterTheBoundWhileOthersKeepEveryLine) {
  RelayHarness relay(kBound);
  RawPeer a = relay.Login("a");
  RawPeer b = relay.Login("b");
  a.ReadLine();  // b's join notice

  RawPeer silent = RawPeer::Connect(relay.Port(), 4096);
  silent.ReadLine();
  silent.Send("silent\r\n");  // and never reads again
  EXPECT_EQ(a.ReadLine(), "System: silent has just logged in.\r\n");
  EXPECT_EQ(b.ReadLine(), "System: silent has just logged in.\r\n");

  auto post = [](RawPeer& client, const std::string& tag) {
    for (int i = 0; i < kLinesEach; ++i) client.Send(tag + std::to_string(i) + kPadding + "\r\n");
  };
  // Each poster reads on its own thread while it posts, as a live client does.
  auto collect = [](RawPeer& client, std::vector<std::string>& lines) {
    const std::string leave = "System: silent has left the Gabworks.\r\n";
    bool left = false;
    while (!left || lines.size() < 2 * kLinesEach + 1) {
      std::string line = client.ReadLine(std::chrono::seconds(30));
      if (line.empty()) return;
      left = left || line == leave;
      lines.push_back(line);
    }
  };
  std::vector<std::string> seenByA, seenByB;
  std::atomic<int> finished{0};
  auto counted = [&finished](auto body) {
    return [&finished, body] {
      body();
      ++finished;
    };
  };
  std::thread readA(counted([&] { collect(a, seenByA); }));
  std::thread readB(counted([&] { collect(b, seenByB); }));
  std::thread postA(counted([&] { post(a, "a"); }));
  std::thread postB(counted([&] { post(b, "b"); }));
  // This thread is the view's: it keeps showing what the relay reports, as
  // the window does, or the relay would wait for room in the view's queue.
  while (finished < 4) {
    relay.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  postA.join();
  postB.join();
  readA.join();
  readB.join();

  EXPECT_TRUE(silent.Valid());
  ASSERT_EQ(seenByA.size(), 2u * kLinesEach + 1);
  EXPECT_EQ(seenByA, seenByB);  // one order for everybody
  EXPECT_EQ(std::count(seenByA.begin(), seenByA.end(), "System: silent has left the Gabworks.\r\n"),
            1);
  // Each poster's own lines arrive complete and in the order posted.
  for (const std::string name : {"a", "b"}) {
    const std::string prefix = name + ": " + name;
    int next = 0;
    for (const std::string& line : seenByA) {
      if (line.rfind(prefix, 0) != 0) continue;
      EXPECT_EQ(line, prefix + std::to_string(next) + kPadding + "\r\n");
      ++next;
    }
    EXPECT_EQ(next, kLinesEach) << name;
  }
  EXPECT_EQ(relay.relay.ClientNames(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace nb::test
