// Clients that vanish with an RST rather than a FIN: in the middle of a line,
// in the middle of a burst of broadcasts that the relay is writing to them,
// and by a client process killed outright. The relay must not die of it (a
// write to a reset socket raises SIGPIPE unless the relay guards against
// it), the others' lines keep their order, and each leaver's notice follows
// its last line.

#include <csignal>
#include <thread>
#include <vector>

#include "stress/NumberedText.h"
#include "stress/StressFixture.h"
#include "support/ChildProcess.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBurstLines = 600;
constexpr std::size_t kLinesPerSend = 50;
constexpr std::size_t kBurstTextBytes = 100;

// Posts lines numbered from first on, kLinesPerSend to a send, as fast as the
// relay takes them.
void Burst(StressClient& poster, std::uint64_t first, std::size_t count) {
  std::string batch;
  for (std::size_t i = 0; i < count; ++i) {
    batch.append(MakeNumberedText(first + i, kBurstTextBytes)).append("\r\n");
    if ((i + 1) % kLinesPerSend == 0 || i + 1 == count) {
      poster.Send(batch);
      batch.clear();
    }
  }
}

class AbruptReset : public StressTest {};

TEST_F(AbruptReset, NoCrashOrderKeptAndTheLeaveNoticeFollowsEach) {
  StartRelay();
  auto posterA = Join("poster-a");
  auto posterB = Join("poster-b");
  auto watcher = Join("watcher");
  std::uint64_t postedA = 0;
  std::uint64_t postedB = 0;

  {
    SCOPED_TRACE("reset in the middle of a line");
    auto leaver = Join("mid-line");
    leaver->Post(MakeNumberedText(0, 40));
    ASSERT_TRUE(watcher->WaitForNumbered("mid-line", 1));
    leaver->Send("half a line that never gets its");
    posterA->Post(MakeNumberedText(postedA++, 40));
    ASSERT_TRUE(watcher->WaitForNumbered("poster-a", postedA));
    leaver->Reset();
    EXPECT_TRUE(watcher->WaitForLine(LeaveNotice("mid-line")));
    posterA->Post(MakeNumberedText(postedA++, 40));
    EXPECT_TRUE(watcher->WaitForNumbered("poster-a", postedA));
    const TrafficLog log = watcher->Log();
    ASSERT_NE(log.Find(LeaveNotice("mid-line")), nullptr);
    EXPECT_GT(log.Find(LeaveNotice("mid-line"))->position, log.Sender("mid-line").lastPosition);
    for (const TrafficLog::Line& line : log.Others()) {
      EXPECT_EQ(line.text.find("half a line"), std::string::npos) << "the broken line was relayed";
    }
  }

  {
    SCOPED_TRACE("resets in the middle of a burst");
    // They stop reading before the burst, as a hung client would: what the
    // relay writes to them piles up unread when the reset comes.
    std::vector<std::unique_ptr<StressClient>> leavers;
    for (int i = 0; i < 3; ++i) {
      leavers.push_back(Join("burst-leaver-" + std::to_string(i)));
      leavers.back()->Post(MakeNumberedText(0, 40));
    }
    for (auto& leaver : leavers) {
      ASSERT_TRUE(watcher->WaitForNumbered(leaver->Name(), 1));
      leaver->StopReading();
    }
    const std::uint64_t firstA = postedA;
    const std::uint64_t firstB = postedB;
    std::thread burstA([&] { Burst(*posterA, firstA, kBurstLines); });
    std::thread burstB([&] { Burst(*posterB, firstB, kBurstLines); });
    postedA += kBurstLines;
    postedB += kBurstLines;
    for (std::size_t i = 0; i < leavers.size(); ++i) {
      const std::uint64_t seen = firstA + kBurstLines * (i + 1) / (leavers.size() + 1);
      EXPECT_TRUE(watcher->WaitForNumbered("poster-a", seen));
      leavers[i]->Reset();
    }
    burstA.join();
    burstB.join();
    for (StressClient* receiver : {posterA.get(), posterB.get(), watcher.get()}) {
      SCOPED_TRACE(receiver->Name());
      EXPECT_TRUE(receiver->WaitForNumbered("poster-a", postedA));
      EXPECT_TRUE(receiver->WaitForNumbered("poster-b", postedB));
      for (auto& leaver : leavers) {
        EXPECT_TRUE(receiver->WaitForLine(LeaveNotice(leaver->Name())));
        const TrafficLog log = receiver->Log();
        const TrafficLog::Line* notice = log.Find(LeaveNotice(leaver->Name()));
        if (notice) {
          EXPECT_GT(notice->position, log.Sender(leaver->Name()).lastPosition);
        }
      }
    }
    EXPECT_TRUE(Relay().Running());
  }

  {
    SCOPED_TRACE("a client process killed in a burst");
    // netcat that nobody reads from: its output pipe fills, so it stops
    // reading the socket, and the kernel resets the connection on its death.
    ChildProcess netcat({"nc", "127.0.0.1", std::to_string(Port())});
    ASSERT_EQ(netcat.ReadOutputLine(), "Natterbx connection established...\r\n");
    netcat.Write("killed\r\n");
    ASSERT_TRUE(watcher->WaitForLine(JoinNotice("killed")));
    const std::uint64_t first = postedA;
    std::thread burst([&] { Burst(*posterA, first, 2 * kBurstLines); });
    postedA += 2 * kBurstLines;
    EXPECT_TRUE(watcher->WaitForNumbered("poster-a", first + kBurstLines));
    netcat.Signal(SIGKILL);
    netcat.Wait();
    burst.join();
    EXPECT_TRUE(watcher->WaitForLine(LeaveNotice("killed")));
    EXPECT_TRUE(watcher->WaitForNumbered("poster-a", postedA));
    EXPECT_TRUE(Relay().Running());
  }

  for (StressClient* receiver : {posterA.get(), posterB.get(), watcher.get()}) {
    SCOPED_TRACE(receiver->Name());
    // Only the watcher was waited for above: the others may still be
    // reading the tail of the last burst, which their order must include.
    EXPECT_TRUE(receiver->WaitForNumbered("poster-a", postedA));
    EXPECT_TRUE(receiver->WaitForNumbered("poster-b", postedB));
    const TrafficLog log = receiver->Log();
    for (const char* poster : {"poster-a", "poster-b"}) {
      EXPECT_EQ(log.Sender(poster).misplaced, 0u)
          << poster << ": " << log.Sender(poster).firstMisplaced;
    }
    EXPECT_EQ(log.OrderDigest(), watcher->Log().OrderDigest()) << "not the watcher's order";
    EXPECT_EQ(log.Malformed(), 0u);
  }
  posterA.reset();
  posterB.reset();
  watcher.reset();
  ExpectRecoveredAndStop();
}

}  // namespace
}  // namespace nb::test
