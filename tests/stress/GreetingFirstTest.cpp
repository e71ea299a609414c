// Three clients post as fast as TCP lets them while 200 connections come in,
// twenty at a time: the first line each of them gets is the greeting, never
// a relay line that was on its way to everybody as it came in.

#include <atomic>
#include <thread>
#include <vector>

#include "stress/NumberedText.h"
#include "stress/StressFixture.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFlooders = 3;
constexpr std::size_t kFloodTextBytes = 40;
constexpr std::size_t kFloodLinesPerSend = 256;
constexpr std::size_t kWaves = 10;
constexpr std::size_t kWaveSize = 20;
// The relay is loaded; this only bounds a case that goes wrong.
constexpr auto kGreetingTimeout = 10s;
constexpr auto kDrainTimeout = 60s;

const std::string kGreetingLine = "Natterbx connection established...\r\n";

// Connects, reads the first line and closes at once: a connection that
// stayed without reading would fill up with the flood.
std::string FirstLine(int port) {
  try {
    RawPeer peer = RawPeer::Connect(port);
    const std::string line = peer.ReadLine(kGreetingTimeout);
    return line.empty() ? "(nothing)" : line;
  } catch (const std::exception& e) {
    return std::string("(") + e.what() + ")";
  }
}

class GreetingFirst : public StressTest {};

TEST_F(GreetingFirst, ComesBeforeAnyRelayLineUnderAFlood) {
  StartRelay();
  std::vector<std::unique_ptr<StressClient>> flooders;
  for (std::size_t i = 0; i < kFlooders; ++i) {
    flooders.push_back(Join("flooder-" + std::to_string(i)));
  }

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> flooded{0};
  // Each entry written by its flooding thread only.
  std::vector<std::uint64_t> sent(kFlooders, 0);
  std::vector<char> dropped(kFlooders, 0);
  std::vector<std::thread> flooding;
  for (std::size_t f = 0; f < kFlooders; ++f) {
    flooding.emplace_back([&, f] {
      std::string batch;
      try {
        while (!stop) {
          batch.clear();
          for (std::size_t i = 0; i < kFloodLinesPerSend; ++i) {
            batch.append(MakeNumberedText(sent[f] + i, kFloodTextBytes)).append("\r\n");
          }
          flooders[f]->Send(batch);
          sent[f] += kFloodLinesPerSend;
          flooded += kFloodLinesPerSend;
        }
      } catch (const std::runtime_error&) {
        // The relay may drop a flooder that reads the flood slower than it
        // comes; the others flood on.
        dropped[f] = 1;
      }
    });
  }
  // The flood is under way before the first newcomer arrives.
  EXPECT_TRUE(flooders[0]->WaitForNumbered(flooders[1]->Name(), kFloodLinesPerSend));

  int notFirst = 0;
  std::string firstWrong;
  const std::uint64_t floodedBefore = flooded;
  for (std::size_t wave = 0; wave < kWaves; ++wave) {
    std::vector<std::string> lines(kWaveSize);
    std::vector<std::thread> newcomers;
    for (std::size_t i = 0; i < kWaveSize; ++i) {
      newcomers.emplace_back([&, i] { lines[i] = FirstLine(Port()); });
    }
    for (std::thread& newcomer : newcomers) newcomer.join();
    for (const std::string& line : lines) {
      if (line != kGreetingLine && notFirst++ == 0) firstWrong = line;
    }
  }
  const std::uint64_t floodedDuring = flooded - floodedBefore;
  stop = true;
  for (std::thread& thread : flooding) thread.join();

  Report("greeting_not_first", notFirst, "connections");
  Report("greeting_flood_lines_meanwhile", static_cast<long long>(floodedDuring), "lines");
  EXPECT_EQ(notFirst, 0) << "of " << kWaves * kWaveSize
                         << " connections did not get the greeting first; the first got: "
                         << firstWrong;
  EXPECT_GT(floodedDuring, 0u) << "no flood while the newcomers came";

  // The flood drains before the closing checks measure the relay at rest.
  // Whether every line arrived is the flood case's business.
  for (const auto& receiver : flooders) {
    receiver->WaitUntil(
        [&](const TrafficLog& log) {
          if (receiver->ClosedByRelay()) return true;
          for (std::size_t f = 0; f < kFlooders; ++f) {
            if (!dropped[f] && log.Sender(flooders[f]->Name()).received < sent[f]) return false;
          }
          return true;
        },
        kDrainTimeout);
  }
  flooders.clear();
  // Peer threads that come and go during a flood take glibc malloc arenas
  // (up to 8 per core), which keep freed flood buffers as cache: 9 to 21 MiB
  // above the baseline with today's relay. A relay that kept the flood would
  // still show.
  const long rssSlackKiB = 32 * 1024;
  ExpectRecoveredAndStop(rssSlackKiB);
}

}  // namespace
}  // namespace nb::test
