// A client whose machine vanishes (power off, cable out) sends no FIN and no
// RST; only TCP keep-alive can tell the relay, which must then drop it with
// its leave notice like any other leaver. The client runs in a network
// namespace of the test's own whose link is set down under it. The relay
// runs with keep-alive after 2 s idle, 3 probes 1 s apart, so the drop is
// due about 5 s after the last traffic.

#include <thread>

#include "stress/NetworkNamespace.h"
#include "stress/NumberedText.h"
#include "stress/StressFixture.h"
#include "support/ChildProcess.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDropTimeout = 20s;
constexpr auto kChatInterval = 500ms;

class VanishedPeer : public StressTest {};

TEST_F(VanishedPeer, IsDroppedByKeepAliveWithItsLeaveNotice) {
  const struct {
    const char* what;
    bool othersChat;  // the relay has lines to send to the vanished peer
  } rows[] = {
      {"while the conversation is idle", false},
      {"while the others keep chatting", true},
  };
  std::string why;
  if (!NetworkNamespace::Create(why)) GTEST_SKIP() << "no network namespace: " << why;

  StartRelay(
      {.args = {"--keepalive-idle", "2", "--keepalive-interval", "1", "--keepalive-count", "3"},
       .openFileLimit = 0});
  auto chatter = Join("chatter");
  auto watcher = Join("watcher");
  std::uint64_t posted = 0;
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = "ghost-" + std::to_string(index++);
    std::optional<NetworkNamespace> ns = NetworkNamespace::Create(why);
    ASSERT_TRUE(ns) << why;
    {
      ChildProcess ghost(ns->Inside({"nc", ns->OuterAddress(), std::to_string(Port())}));
      ASSERT_EQ(ghost.ReadOutputLine(), "Natterbx connection established...\r\n");
      ghost.Write(name + "\r\n");
      ASSERT_TRUE(watcher->WaitForLine(JoinNotice(name)));
      ASSERT_EQ(ghost.ReadOutputLine(), JoinNotice(name) + "\r\n");
      ASSERT_EQ(ghost.ReadOutputLine(), "Welcome to the Natterbox.\r\n");

      ASSERT_TRUE(ns->CutOff());
      const auto cut = Clock::now();
      bool dropped = false;
      while (!dropped && Clock::now() - cut < kDropTimeout) {
        if (row.othersChat) chatter->Post(MakeNumberedText(posted++, 60));
        dropped = watcher->WaitForLine(LeaveNotice(name), kChatInterval);
      }
      const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cut);
      EXPECT_TRUE(dropped) << "the vanished peer was not dropped within "
                           << std::chrono::duration_cast<std::chrono::seconds>(kDropTimeout).count()
                           << " s";
      if (dropped) {
        Report(std::string("vanished_peer_dropped_after_") + (row.othersChat ? "chat" : "idle"),
               after.count(), "ms");
      }
      // The ghost goes before its namespace does.
    }
    ns.reset();
    EXPECT_TRUE(watcher->WaitForNumbered("chatter", posted));
    const TrafficLog log = watcher->Log();
    EXPECT_EQ(log.Sender("chatter").misplaced, 0u) << log.Sender("chatter").firstMisplaced;
  }
  chatter.reset();
  watcher.reset();
  ExpectRecoveredAndStop();
}

}  // namespace
}  // namespace nb::test
