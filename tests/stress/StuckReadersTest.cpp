// Ten of a hundred clients stop reading while five others post 500 KiB of
// lines a second. Nobody waits for the ten: every other client gets every
// line within a second, in one order, and a newcomer is greeted at once while
// they are stuck. The relay drops them in the end, and SIGTERM ends it
// promptly even while they still hold lines it cannot deliver.

#include <poll.h>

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

constexpr std::size_t kHealthy = 90;
constexpr std::size_t kPosters = 5;  // the first of the healthy clients
// Half of the stuck clients never read past their greeting, through a small
// receive buffer; the other half read their login, then hang with whatever
// buffers reading gave them.
constexpr std::size_t kStuckRaw = 5;
constexpr std::size_t kStuckQuiet = 5;
constexpr int kStuckReceiveBuffer = 4096;

constexpr std::size_t kTextBytes = 1024;
constexpr auto kPostInterval = 10ms;  // 100 lines a second from each poster
// 6 MiB for every stuck client: more than the kernel buffers between the
// relay and it take even when the relay leaves their size to the system
// (4.2 MiB here), so lines wait for each of them and the relay's 5 s without
// progress run out during the case or soon after.
constexpr auto kPostTime = 12s;
// By then 1.5 MiB have gone to each stuck client, more than its buffers take
// when the relay sizes them as it does now, and none of them can have gone
// 5 s without taking a byte.
constexpr auto kNewcomerAt = 3s;
// Nobody waits for a stuck client, so a line or a login takes milliseconds;
// a relay that waited for one would take its 5 s write bound. The bounds
// below (times NB_TEST_TIME_SCALE) sit between the two.
constexpr auto kMaxDelay = 1s;
constexpr auto kPatience = 10s;  // for what the relay owes but is late with
constexpr auto kDropTimeout = 20s;

// More than the kernel buffers toward a stuck client take when the relay
// sizes them as it does now, less than the few MiB of its high-water mark.
constexpr std::size_t kBurstBytes = 1536 * 1024;
// The burst is written at once, so its last line may wait behind the rest.
constexpr auto kBurstDelivered = 2s;
// A stop takes milliseconds here; one that waited for the stuck clients
// would take their 5 s write bound, and one that hung would never end.
constexpr auto kStopBound = 6s;
// The 5 s bound the timings above are built around; the relay's own default
// is longer, so that clients that read slowly keep their place.
const RelayOptions kStallBound{{"--stall-timeout", "5"}};

const std::string kGreetingLine = "Natterbx connection established...\r\n";
const std::string kWelcomeLine = "Welcome to the Natterbox.\r\n";

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::chrono::milliseconds Until(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  0ms);
}

// Whether the relay has closed or reset the connection, seen without reading
// from it.
bool ClosedByRelay(int fd) {
  pollfd pfd{fd, POLLRDHUP, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Reads lines until line has come; false if it has not within timeout.
bool ReadUntil(RawPeer& peer, const std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::string got = peer.ReadLine(Until(deadline));
    if (got == line) return true;
    if (got.empty()) return false;
  }
}

class StuckReaders : public StressTest {
 protected:
  void JoinHealthy(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      healthy_.push_back(Join("healthy-" + std::to_string(i)));
    }
  }

  // Logs the stuck clients in and has them stop reading; returns once the
  // witness has seen them all join.
  void JoinStuck(StressClient& witness) {
    for (std::size_t i = 0; i < kStuckRaw; ++i) {
      stuckNames_.push_back("stuck-raw-" + std::to_string(i));
      RawPeer peer = RawPeer::Connect(Port(), kStuckReceiveBuffer);
      // Whether the greeting comes first is for the newcomer and the greeting
      // case to check.
      ASSERT_TRUE(ReadUntil(peer, kGreetingLine, kPatience));
      peer.Send(stuckNames_.back() + "\r\n");  // and it reads nothing from now on
      stuckRaw_.push_back(std::move(peer));
    }
    for (std::size_t i = 0; i < kStuckQuiet; ++i) {
      stuckNames_.push_back("stuck-quiet-" + std::to_string(i));
      stuckQuiet_.push_back(Join(stuckNames_.back()));
      stuckQuiet_.back()->StopReading();
    }
    for (const std::string& name : stuckNames_) ASSERT_TRUE(witness.WaitForLine(JoinNotice(name)));
  }

  // Waits until client has every posted line and every stuck client's leave
  // notice.
  bool ReceivedAll(StressClient& client, const std::vector<std::uint64_t>& posted,
                   Clock::time_point deadline) const {
    return client.WaitUntil(
        [&](const TrafficLog& log) {
          for (std::size_t i = 0; i < posted.size(); ++i) {
            if (log.Sender(healthy_[i]->Name()).received < posted[i]) return false;
          }
          for (const std::string& name : stuckNames_) {
            if (!log.Find(LeaveNotice(name))) return false;
          }
          return true;
        },
        Until(deadline));
  }

  // No stuck client has been dropped yet: the witness has no leave notice
  // of theirs and the relay has closed none of their connections.
  bool AllStillStuck(const StressClient& witness) const {
    const TrafficLog log = witness.Log();
    for (const std::string& name : stuckNames_) {
      if (log.Find(LeaveNotice(name))) return false;
    }
    for (const RawPeer& peer : stuckRaw_) {
      if (ClosedByRelay(peer.Fd())) return false;
    }
    for (const auto& client : stuckQuiet_) {
      if (ClosedByRelay(client->Fd())) return false;
    }
    return true;
  }

  std::vector<std::unique_ptr<StressClient>> healthy_;
  std::vector<RawPeer> stuckRaw_;
  std::vector<std::unique_ptr<StressClient>> stuckQuiet_;
  std::vector<std::string> stuckNames_;
};

TEST_F(StuckReaders, HoldNobodyUpAndAreDropped) {
  StartRelay(kStallBound);
  JoinHealthy(kHealthy);
  StressClient& reference = *healthy_[kPosters];  // one that does not post
  ASSERT_NO_FATAL_FAILURE(JoinStuck(reference));

  std::atomic<bool> stop{false};
  std::atomic<int> postersDropped{0};
  std::vector<std::uint64_t> posted(kPosters, 0);  // each written by its posting thread
  std::vector<std::thread> posting;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < kPosters; ++i) {
    posting.emplace_back([&, i] {
      // Staggered, so that the posters' lines interleave.
      auto next = start + kPostInterval * static_cast<int>(i) / static_cast<int>(kPosters);
      try {
        while (!stop) {
          std::this_thread::sleep_until(next);  // the posting rate
          healthy_[i]->Post(MakeNumberedText(posted[i], kTextBytes));
          ++posted[i];
          next += kPostInterval;
        }
      } catch (const std::runtime_error&) {
        ++postersDropped;
      }
    });
  }

  std::this_thread::sleep_until(start + kNewcomerAt);  // a moment of the run, not an event
  const bool stuckAtNewcomer = AllStillStuck(reference);
  const auto arrived = Clock::now();
  RawPeer newcomer = RawPeer::Connect(Port());
  const std::string firstLine = newcomer.ReadLine(kPatience);
  const auto greetedAfter = Since(arrived);
  newcomer.Send("newcomer\r\n");
  const bool welcomed = ReadUntil(newcomer, kWelcomeLine, kPatience);
  const auto loggedInAfter = Since(arrived);
  const bool stuckAfterNewcomer = AllStillStuck(reference);
  newcomer.Close();

  std::this_thread::sleep_until(start + kPostTime);  // the length of the run
  stop = true;
  for (std::thread& thread : posting) thread.join();

  ASSERT_EQ(postersDropped, 0) << "the relay dropped a healthy poster";
  Report("stuck_newcomer_greeted_after", greetedAfter.count(), "ms");
  Report("stuck_newcomer_logged_in_after", loggedInAfter.count(), "ms");
  EXPECT_TRUE(stuckAtNewcomer && stuckAfterNewcomer)
      << "a stuck client was dropped before the newcomer was through, so the newcomer "
         "did not meet stuck clients";
  EXPECT_EQ(firstLine, kGreetingLine) << "the newcomer's first line";
  EXPECT_LE(greetedAfter, Scaled(kMaxDelay)) << "the newcomer waited for its greeting";
  EXPECT_TRUE(welcomed);
  EXPECT_LE(loggedInAfter, Scaled(kMaxDelay)) << "the newcomer waited for its welcome";

  // The stuck clients are dropped at some point, at the latest some
  // seconds after the run if the kernel took a lot of their lines.
  const auto dropDeadline = Clock::now() + kDropTimeout;
  for (const std::string& name : stuckNames_) {
    EXPECT_TRUE(reference.WaitForLine(LeaveNotice(name), Until(dropDeadline)))
        << name << " not dropped";
  }
  // One deadline for all, so that a line the relay lost costs it once, not
  // once per client.
  const auto deadline = Clock::now() + kPatience;
  EXPECT_TRUE(ReceivedAll(reference, posted, deadline));
  const std::uint64_t referenceDigest = reference.Log().OrderDigest();
  int incomplete = 0;
  int misplaced = 0;
  int otherOrder = 0;
  int malformed = 0;
  std::string firstMisplaced;
  std::chrono::milliseconds maxDelay{0};
  std::string latest;  // where maxDelay was seen
  for (const auto& client : healthy_) {
    if (!ReceivedAll(*client, posted, deadline)) ++incomplete;
    const TrafficLog log = client->Log();
    for (std::size_t i = 0; i < kPosters; ++i) {
      const std::string from = healthy_[i]->Name() + " to " + client->Name();
      const TrafficLog::SenderStats stats = log.Sender(healthy_[i]->Name());
      if (stats.misplaced > 0 && misplaced++ == 0) {
        firstMisplaced = from + ": " + stats.firstMisplaced;
      }
      if (stats.maxDelay > maxDelay) {
        maxDelay = stats.maxDelay;
        latest = from;
      }
    }
    if (log.OrderDigest() != referenceDigest) ++otherOrder;
    if (log.Malformed() > 0) ++malformed;
  }
  long long lines = 0;
  for (const std::uint64_t count : posted) lines += static_cast<long long>(count);
  Report("stuck_max_delay", maxDelay.count(), "ms");
  Report("stuck_lines_posted", lines, "lines");
  EXPECT_EQ(incomplete, 0) << "healthy clients without every line and leave notice";
  EXPECT_EQ(misplaced, 0) << "poster and receiver pairs with lost, repeated or reordered "
                             "lines; the first: "
                          << firstMisplaced;
  EXPECT_EQ(otherOrder, 0) << "healthy clients with another order than " << reference.Name();
  EXPECT_EQ(malformed, 0) << "healthy clients with lines not ended by CR LF";
  EXPECT_LE(maxDelay, Scaled(kMaxDelay)) << "from " << latest;

  // A dropped connection is closed, whatever the relay still held for it.
  for (RawPeer& peer : stuckRaw_) EXPECT_TRUE(peer.WaitClosed(Until(deadline)));
  stuckRaw_.clear();
  stuckQuiet_.clear();
  healthy_.clear();
  // A hundred peer threads shared glibc's malloc arenas (8 per core) over
  // half a million line deliveries, and the arenas keep freed buffers as
  // cache: 5 to 8 MiB above the baseline with a relay that queues nothing
  // per peer.
  const long rssSlackKiB = 16 * 1024;
  ExpectRecoveredAndStop(rssSlackKiB);
}

TEST_F(StuckReaders, DoNotHoldUpSigterm) {
  StartRelay(kStallBound);
  JoinHealthy(2);
  StressClient& poster = *healthy_[0];
  StressClient& receiver = *healthy_[1];
  ASSERT_NO_FATAL_FAILURE(JoinStuck(receiver));

  const std::uint64_t lines = kBurstBytes / kTextBytes;
  std::string burst;
  for (std::uint64_t i = 0; i < lines; ++i) {
    burst.append(MakeNumberedText(i, kTextBytes)).append("\r\n");
  }
  poster.Send(burst);
  // Once the healthy receiver has it all, the relay has dealt with every
  // line, and what the stuck clients did not take waits for them.
  EXPECT_TRUE(receiver.WaitForNumbered(poster.Name(), lines, Scaled(kBurstDelivered)))
      << "the healthy receiver waited for the stuck clients";
  EXPECT_TRUE(AllStillStuck(receiver)) << "a stuck client was dropped before the stop";

  const auto signalled = Clock::now();
  const auto exitCode = Relay().Stop(Scaled(kStopBound));
  const auto stopTime = Since(signalled);
  Report("stuck_stop_time", stopTime.count(), "ms");
  EXPECT_EQ(exitCode, 0) << "no exit within " << Scaled(kStopBound).count()
                         << " ms of SIGTERM, signal " << Relay().TermSignal();
}

}  // namespace
}  // namespace nb::test
