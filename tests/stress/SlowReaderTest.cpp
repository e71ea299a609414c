// A client that stops reading while the others post 100 lines of 1 KiB a
// second: the relay may hold everyone up for its write bound (5 s) at most,
// then drops the silent client, and nobody else loses or reorders a line.
// A client that does read, only slowly, is another matter: however far a
// burst puts it behind, it keeps its place and gets every line.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "stress/NumberedText.h"
#include "stress/StressFixture.h"
#include "support/TimeScale.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTextBytes = 1024;
constexpr auto kPostInterval = 20ms;  // 50 a second from each of two posters
// The write bound (5 s: the longest the relay may let the silent client hold
// the others up) plus room for a loaded machine, times NB_TEST_TIME_SCALE. A
// relay without the bound holds them up for as long as the client is silent,
// which here is the whole case.
constexpr auto kMaxDelay = 7s;
// Filling the silent client's buffers at 100 KiB/s takes a few seconds;
// then the write bound runs.
constexpr auto kDropTimeout = 25s;

// The 5 s bound the timings above are built around; the relay's own default
// is longer, so that clients that read slowly keep their place.
const RelayOptions kStallBound{{"--stall-timeout", "5"}};

class SlowReader : public StressTest {};

TEST_F(SlowReader, IsDroppedWhileTheOthersGetEveryLineInTime) {
  StartRelay(kStallBound);
  auto posterA = Join("poster-a");
  auto posterB = Join("poster-b");
  auto watcher = Join("watcher");
  const std::vector<StressClient*> receivers{posterA.get(), posterB.get(), watcher.get()};

  RawPeer silent = RawPeer::Connect(Port(), 4096);
  ASSERT_EQ(silent.ReadLine(), "Natterbx connection established...\r\n");
  silent.Send("silent\r\n");  // and it reads nothing from now on
  ASSERT_TRUE(watcher->WaitForLine(JoinNotice("silent")));

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> postedA{0}, postedB{0};
  auto post = [&](StressClient& poster, std::atomic<std::uint64_t>& posted) {
    auto next = Clock::now();
    while (!stop) {
      poster.Post(MakeNumberedText(posted, kTextBytes));
      ++posted;
      next += kPostInterval;
      std::this_thread::sleep_until(next);  // the posting rate, not a wait for an event
    }
  };
  const auto start = Clock::now();
  std::thread postingA([&] { post(*posterA, postedA); });
  std::thread postingB([&] { post(*posterB, postedB); });

  const bool dropped = watcher->WaitForLine(LeaveNotice("silent"), kDropTimeout);
  const auto droppedAfter = Clock::now() - start;
  // The others keep chatting for a while after the drop.
  if (dropped) std::this_thread::sleep_for(1s);
  stop = true;
  postingA.join();
  postingB.join();
  ASSERT_TRUE(dropped) << "the silent client was not dropped";
  Report("slow_reader_dropped_after",
         std::chrono::duration_cast<std::chrono::milliseconds>(droppedAfter).count(), "ms");

  // Everyone has everything before any order is compared: the watcher's
  // order is the reference, so it must be whole first.
  for (StressClient* receiver : receivers) {
    SCOPED_TRACE(receiver->Name());
    EXPECT_TRUE(receiver->WaitForNumbered("poster-a", postedA));
    EXPECT_TRUE(receiver->WaitForNumbered("poster-b", postedB));
    EXPECT_TRUE(receiver->WaitForLine(LeaveNotice("silent")));
  }
  std::chrono::milliseconds maxDelay{0};
  for (StressClient* receiver : receivers) {
    SCOPED_TRACE(receiver->Name());
    const TrafficLog log = receiver->Log();
    for (const char* poster : {"poster-a", "poster-b"}) {
      const TrafficLog::SenderStats stats = log.Sender(poster);
      EXPECT_EQ(stats.misplaced, 0u) << poster << ": " << stats.firstMisplaced;
      EXPECT_LE(stats.maxDelay, Scaled(kMaxDelay)) << poster;
      maxDelay = std::max(maxDelay, stats.maxDelay);
    }
    EXPECT_EQ(log.OrderDigest(), watcher->Log().OrderDigest()) << "not the watcher's order";
    EXPECT_EQ(log.Malformed(), 0u);
  }
  Report("slow_reader_max_delay", maxDelay.count(), "ms");
  Report("slow_reader_lines_posted", static_cast<long long>(postedA + postedB), "lines");

  // The relay has closed the silent client's connection (after the data it
  // had already queued for it).
  EXPECT_TRUE(silent.WaitClosed(10s));
  silent.Close();
  posterA.reset();
  posterB.reset();
  watcher.reset();
  ExpectRecoveredAndStop();
}

// The burst is far more than the kernel holds for the reader (the relay's
// send buffer and the reader's small receive buffer), so most of it waits in
// the relay while the reader takes 8 KB a second: the socket then has no
// room for the relay's next write for longer than the write bound, although
// the reader takes bytes all along.
constexpr int kBurstLines = 100;
constexpr std::size_t kBurstTextBytes = 16000;  // 1.6 MB in all
constexpr int kReaderBuffer = 4096;
constexpr std::size_t kSlowBite = 800;
constexpr auto kSlowPace = 100ms;
// Well past a write bound of 5 s: a relay that takes a socket with no room
// for a stalled reader drops it well within this.
constexpr auto kSlowSpell = 10s;

TEST_F(SlowReader, ThatKeepsReadingKeepsItsPlaceAfterABurst) {
  StartRelay();
  auto poster = Join("poster");
  RawPeer reader = RawPeer::Connect(Port(), kReaderBuffer);
  ASSERT_EQ(reader.ReadLine(), "Natterbx connection established...\r\n");
  reader.Send("reader\r\n");
  ASSERT_EQ(reader.ReadLine(), JoinNotice("reader") + "\r\n");
  ASSERT_EQ(reader.ReadLine(), "Welcome to the Natterbox.\r\n");

  std::string expected;
  for (int i = 0; i < kBurstLines; ++i) {
    const std::string text = MakeNumberedText(static_cast<std::uint64_t>(i), kBurstTextBytes);
    poster->Post(text);
    expected += "poster: " + text + "\r\n";
  }
  std::string received;
  for (const auto until = Clock::now() + kSlowSpell; Clock::now() < until;) {
    received += reader.ReadUpTo(kSlowBite, 0ms);
    std::this_thread::sleep_for(kSlowPace);  // the reader's pace, not a wait for an event
  }
  if (received.size() < expected.size()) {
    received += reader.ReadBytes(expected.size() - received.size(), Scaled(30s));
  }

  if (received != expected) {
    const auto same =
        std::mismatch(received.begin(), received.end(), expected.begin(), expected.end()).second;
    ADD_FAILURE() << "the reader got " << std::count(expected.begin(), same, '\n') << " of "
                  << kBurstLines << " lines whole"
                  << (reader.WasReset() ? ", then the relay reset the connection" : "");
  }
  // Still among the clients: a line posted now reaches it.
  poster->Post("after the burst");
  EXPECT_EQ(reader.ReadLine(), "poster: after the burst\r\n");
  reader.Close();
  poster.reset();
  ExpectRecoveredAndStop();
}

}  // namespace
}  // namespace nb::test
