#include "stress/StressFixture.h"

#include <cstdio>
#include <thread>

#include "support/WaitFor.h"

namespace nb::test {

namespace {

constexpr std::chrono::seconds kCountsTimeout{15};
// Counts that hold still this long count as settled.
constexpr std::chrono::milliseconds kSettleWindow{200};

}  // namespace

std::string JoinNotice(const std::string& name) {
  return "System: " + name + " has just logged in.";
}

std::string LeaveNotice(const std::string& name) {
  return "System: " + name + " has left the Gabworks.";
}

void StressTest::StartRelay(const RelayProcess::Options& options) {
  relay_ = std::make_unique<RelayProcess>(options);
  // The relay may still be starting threads of its own after it reports
  // that it listens.
  ProcessUsage previous = relay_->Usage();
  WaitFor(
      [&] {
        std::this_thread::sleep_for(kSettleWindow);
        const ProcessUsage now = relay_->Usage();
        const bool settled = now.threads == previous.threads && now.fds == previous.fds;
        previous = now;
        return settled;
      },
      kCountsTimeout);
  baseline_ = previous;
  ExpectChatWorks("warm-up");
  ExpectCountsBack(kCountsTimeout);
  baseline_ = relay_->Usage();
}

std::chrono::milliseconds StressTest::CpuOver(std::chrono::milliseconds window) {
  const auto before = relay_->CpuTime();
  // A bounded observation window: the point is what happens during it.
  std::this_thread::sleep_for(window);
  return relay_->CpuTime() - before;
}

bool StressTest::ExpectCountsBack(std::chrono::milliseconds timeout) {
  ProcessUsage now;
  WaitFor(
      [&] {
        now = relay_->Usage();
        return now.threads <= baseline_.threads && now.fds <= baseline_.fds;
      },
      timeout);
  EXPECT_EQ(now.threads, baseline_.threads) << "relay threads";
  EXPECT_EQ(now.fds, baseline_.fds) << "relay descriptors";
  return now.threads == baseline_.threads && now.fds == baseline_.fds;
}

void StressTest::ExpectChatWorks(const std::string& tag) {
  SCOPED_TRACE("a fresh login after " + tag);
  const std::string text = "still serving after " + tag;
  auto first = Join("fresh-1");
  auto second = Join("fresh-2");
  first->Post(text);
  EXPECT_TRUE(second->WaitForLine("fresh-1: " + text));
  EXPECT_TRUE(first->WaitForLine("fresh-1: " + text));
}

void StressTest::ExpectRecoveredAndStop(long rssSlackKiB) {
  ASSERT_TRUE(relay_->Running()) << "the relay ended, signal " << relay_->TermSignal();
  const bool countsBack = ExpectCountsBack(kCountsTimeout);
  const auto idleCpu = CpuOver(kIdleWindow);
  Report("idle_cpu", idleCpu.count(), "ms");
  EXPECT_LE(idleCpu, kIdleCpuAllowance) << "the relay burns CPU with no client";

  // Read after the idle window: an idle relay hands freed memory back.
  const ProcessUsage after = relay_->Usage();
  Report("rss_baseline", baseline_.rssKiB, "KiB");
  Report("rss_after", after.rssKiB, "KiB");
  EXPECT_LE(after.rssKiB, baseline_.rssKiB + rssSlackKiB) << "relay memory after the case";

  ExpectChatWorks("the case");
  // Once counts are off (reported above) waiting for them again tells nothing.
  if (countsBack) ExpectCountsBack(kCountsTimeout);
  const auto exitCode = relay_->Stop();
  EXPECT_EQ(exitCode, 0) << "SIGTERM, signal " << relay_->TermSignal();
}

void StressTest::Report(const std::string& key, long long value, const char* unit) {
  RecordProperty(key, std::to_string(value));
  std::printf("[ measured ] %s = %lld %s\n", key.c_str(), value, unit);
  std::fflush(stdout);
}

}  // namespace nb::test
