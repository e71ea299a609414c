// One client posts as fast as TCP lets it for 10 s while three others chat a
// few lines a second: the relay's memory stays bounded (the flooder is held
// back by TCP, not queued for), and the chatters' lines keep reaching
// everyone during the flood, in order, not after it.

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

constexpr auto kFloodTime = 10s;
constexpr std::size_t kFloodTextBytes = 40;
constexpr std::size_t kFloodLinesPerSend = 256;
constexpr auto kChatInterval = 300ms;
constexpr std::size_t kChatTextBytes = 80;
constexpr auto kRssSampleInterval = 100ms;
constexpr long kRssCapKiB = 64 * 1024;  // above the baseline
// A chatter's line waits behind the flood lines already on their way to a
// receiver, not behind the whole flood: tens of milliseconds on a healthy
// run. A relay that queued the flood ahead of everyone would make it seconds
// and growing with the flood's 10 s; 2 s (times NB_TEST_TIME_SCALE) lies
// between the two.
constexpr auto kMaxChatDelay = 2s;

class Flood : public StressTest {};

TEST_F(Flood, KeepsMemoryBoundedAndTheOtherChattersFlowing) {
  StartRelay();
  auto flooder = Join("flooder");
  std::vector<std::unique_ptr<StressClient>> chatters;
  for (const char* name : {"chat-a", "chat-b", "chat-c"}) chatters.push_back(Join(name));

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> flooded{0};
  std::thread flooding([&] {
    std::string batch;
    while (!stop) {
      batch.clear();
      for (std::size_t i = 0; i < kFloodLinesPerSend; ++i) {
        batch.append(MakeNumberedText(flooded + i, kFloodTextBytes)).append("\r\n");
      }
      flooder->Send(batch);
      flooded += kFloodLinesPerSend;
    }
  });
  std::vector<std::uint64_t> chatted(chatters.size(), 0);
  std::vector<std::thread> chatting;
  for (std::size_t i = 0; i < chatters.size(); ++i) {
    chatting.emplace_back([&, i] {
      // Staggered, so that the chatters' lines meet the flood at different moments.
      auto next = Clock::now() + kChatInterval * static_cast<int>(i) / 3;
      while (!stop) {
        std::this_thread::sleep_until(next);  // the chat rate
        chatters[i]->Post(MakeNumberedText(chatted[i]++, kChatTextBytes));
        next += kChatInterval;
      }
    });
  }
  long maxRssKiB = 0;
  const auto end = Clock::now() + kFloodTime;
  while (Clock::now() < end) {
    maxRssKiB = std::max(maxRssKiB, RelayUsage().rssKiB);
    std::this_thread::sleep_for(kRssSampleInterval);  // the sampling rate
  }
  stop = true;
  flooding.join();
  for (std::thread& thread : chatting) thread.join();

  Report("flood_rss_max", maxRssKiB, "KiB");
  Report("flood_lines", static_cast<long long>(flooded.load()), "lines");
  EXPECT_LE(maxRssKiB, Baseline().rssKiB + kRssCapKiB);

  std::vector<StressClient*> receivers{flooder.get()};
  for (auto& chatter : chatters) receivers.push_back(chatter.get());
  std::chrono::milliseconds maxChatDelay{0};
  std::chrono::milliseconds maxFloodDelay{0};
  for (StressClient* receiver : receivers) {
    SCOPED_TRACE(receiver->Name());
    EXPECT_TRUE(receiver->WaitForNumbered("flooder", flooded, 60s));
    for (std::size_t i = 0; i < chatters.size(); ++i) {
      EXPECT_TRUE(receiver->WaitForNumbered(chatters[i]->Name(), chatted[i]));
    }
    const TrafficLog log = receiver->Log();
    const TrafficLog::SenderStats flood = log.Sender("flooder");
    EXPECT_EQ(flood.misplaced, 0u) << flood.firstMisplaced;
    maxFloodDelay = std::max(maxFloodDelay, flood.maxDelay);
    for (auto& chatter : chatters) {
      const TrafficLog::SenderStats stats = log.Sender(chatter->Name());
      EXPECT_EQ(stats.misplaced, 0u) << chatter->Name() << ": " << stats.firstMisplaced;
      EXPECT_LE(stats.maxDelay, Scaled(kMaxChatDelay)) << chatter->Name();
      maxChatDelay = std::max(maxChatDelay, stats.maxDelay);
    }
    EXPECT_EQ(log.OrderDigest(), flooder->Log().OrderDigest()) << "not the flooder's order";
    EXPECT_EQ(log.Malformed(), 0u);
  }
  Report("flood_chat_max_delay", maxChatDelay.count(), "ms");
  Report("flood_max_delay", maxFloodDelay.count(), "ms");

  flooder.reset();
  chatters.clear();
  ExpectRecoveredAndStop();
}

}  // namespace
}  // namespace nb::test
