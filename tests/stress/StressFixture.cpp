#include "stress/StressFixture.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "support/ListeningPort.h"
#include "support/TimeScale.h"
#include "support/WaitFor.h"

namespace nb::test {

namespace {

constexpr std::chrono::seconds kCountsTimeout{15};
constexpr std::chrono::seconds kStartTimeout{10};
constexpr std::chrono::seconds kStopTimeout{15};
const std::string kRelayPath = NB_RELAY_PATH;

}  // namespace

std::string JoinNotice(const std::string& name) {
  return "System: " + name + " has just logged in.";
}

std::string LeaveNotice(const std::string& name) {
  return "System: " + name + " has left the Gabworks.";
}

void StressTest::StartRelay(const RelayOptions& options) {
  std::vector<std::string> argv;
  if (options.openFileLimit > 0) {
    const std::string limit = std::to_string(options.openFileLimit);
    // prlimit execs the relay, so the pid stays the relay's.
    argv = {"prlimit", "--nofile=" + limit + ":" + limit};
  }
  // Not announced: through the machine's own Avahi it would show on the LAN.
  argv.insert(argv.end(), {kRelayPath, "--port", "0", "--no-announce"});
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  ChildProcess::Options streams;
  streams.input = ChildProcess::Stream::kNull;
  relay_ = std::make_unique<ChildProcess>(argv, streams);
  std::string earlier;
  port_ = ReadListeningPort(*relay_, &earlier, kStartTimeout);
  if (port_ == 0) throw std::runtime_error("the relay did not start listening: " + earlier);
  // The conversation is read to its end, so the relay never holds entries
  // back for us; only its join notices count.
  relay_->FollowOutput([this](std::string_view line) { notices_.Take(line); });
  relay_->FollowError([](std::string_view line) {
    std::fprintf(stderr, "[relay] %.*s", static_cast<int>(line.size()), line.data());
  });

  // The baseline is what the relay holds with no peer, found without
  // guessing at a quiet spell. A join notice on its standard output says
  // that the relay is past its start (the last thread of its own starts
  // after it listens). The second peer adds what one peer holds, so the
  // counts with one peer, less that, are the counts with none.
  SCOPED_TRACE("the warm-up");
  const std::string text = "warming up";
  auto first = Join("fresh-1");
  if (!notices_.WaitForJoins(1, kCountsTimeout)) {
    throw std::runtime_error("the relay showed no join notice on standard output");
  }
  const ProcessUsage one = RelayUsage();
  auto second = Join("fresh-2");
  if (!notices_.WaitForJoins(2, kCountsTimeout)) {
    throw std::runtime_error("the relay showed no second join notice on standard output");
  }
  const ProcessUsage two = RelayUsage();
  baseline_.threads = one.threads - (two.threads - one.threads);
  baseline_.fds = one.fds - (two.fds - one.fds);
  first->Post(text);
  EXPECT_TRUE(second->WaitForLine("fresh-1: " + text));
  EXPECT_TRUE(first->WaitForLine("fresh-1: " + text));
  first.reset();
  second.reset();
  ExpectCountsBack(kCountsTimeout);
  baseline_.rssKiB = RelayUsage().rssKiB;
}

std::chrono::milliseconds StressTest::CpuOver(std::chrono::milliseconds window) {
  const auto before = ProcessUsage::CpuTimeOf(relay_->Pid());
  // A bounded observation window: the point is what happens during it.
  std::this_thread::sleep_for(window);
  return ProcessUsage::CpuTimeOf(relay_->Pid()) - before;
}

bool StressTest::ExpectCountsBack(std::chrono::milliseconds timeout) {
  ProcessUsage now;
  WaitFor(
      [&] {
        now = RelayUsage();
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
  EXPECT_LE(idleCpu, Scaled(kIdleCpuAllowance)) << "the relay burns CPU with no client";

  // Read after the idle window: an idle relay hands freed memory back.
  const ProcessUsage after = RelayUsage();
  Report("rss_baseline", baseline_.rssKiB, "KiB");
  Report("rss_after", after.rssKiB, "KiB");
  EXPECT_LE(after.rssKiB, baseline_.rssKiB + rssSlackKiB) << "relay memory after the case";

  ExpectChatWorks("the case");
  // Once counts are off (reported above) waiting for them again tells nothing.
  if (countsBack) ExpectCountsBack(kCountsTimeout);
  const auto exitCode = relay_->Stop(kStopTimeout);
  EXPECT_EQ(exitCode, 0) << "SIGTERM, signal " << relay_->TermSignal();
}

void StressTest::Report(const std::string& key, long long value, const char* unit) {
  RecordProperty(key, std::to_string(value));
  std::printf("[ measured ] %s = %lld %s\n", key.c_str(), value, unit);
  std::fflush(stdout);
}

}  // namespace nb::test
