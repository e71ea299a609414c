// The relay's output with a pipe that nobody reads for a while: appending
// never waits, entries that do not fit are dropped whole and counted, and
// once the pipe is read again everything held comes out in order, followed
// by what is appended from then on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "server/OutputPump.h"
#include "support/TestPipe.h"
#include "support/WaitFor.h"

namespace nb {
namespace {

using test::TestPipe;

std::string Entry(int i) {
  std::string entry = "e" + std::to_string(i) + " ";
  entry.resize(100, 'x');
  return entry;
}

const std::string kHead = "natterbox-relay: ";
const std::string kTail = " conversation entries dropped: standard output did not keep up\n";

// The sum of the counts in the report lines; fails the test on any other line.
std::uint64_t Dropped(const std::string& report) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = report.substr(at, end + 1 - at);
    const std::uint64_t count = std::stoull(line.substr(std::min(kHead.size(), line.size())));
    EXPECT_EQ(line, kHead + std::to_string(count) + kTail);
    sum += count;
  }
  return sum;
}

TEST(OutputPump, DropsWholeEntriesWhileStuckAndCountsThemOnceItFlows) {
  constexpr int kStuck = 30000;  // 3 MB: three times what the pump holds
  constexpr int kLater = 10;
  TestPipe out, report;
  std::string shown, reported;
  auto accounted = [&] {
    out.Drain(shown);
    report.Drain(reported);
    return std::count(shown.begin(), shown.end(), '\n') + static_cast<long>(Dropped(reported));
  };
  {
    OutputPump pump(out.WriteEnd(), report.WriteEnd());
    for (int i = 0; i < kStuck; ++i) pump.Append(Entry(i));
    ASSERT_TRUE(test::WaitFor([&] { return accounted() == kStuck; }, std::chrono::seconds(10)));
    std::vector<std::string> later;
    for (int i = kStuck; i < kStuck + kLater; ++i) later.push_back(Entry(i));
    pump.Append(later);
    ASSERT_TRUE(test::WaitFor([&] { return accounted() == kStuck + kLater; }));
  }
  accounted();

  // Whole entries in the order appended, with gaps where entries were dropped.
  std::vector<int> seen;
  for (std::size_t at = 0, end; (end = shown.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string entry = shown.substr(at, end - at);
    const int i = std::stoi(entry.substr(1));
    ASSERT_EQ(entry, Entry(i));
    ASSERT_TRUE(seen.empty() || i > seen.back()) << i;
    seen.push_back(i);
  }
  ASSERT_EQ(shown.size() % (Entry(0).size() + 2), 0u);  // no part of an entry
  EXPECT_GT(Dropped(reported), 0u);
  // What was appended with room to spare came out, none of it dropped.
  std::vector<int> last(kLater);
  for (int k = 0; k < kLater; ++k) last[static_cast<std::size_t>(k)] = kStuck + k;
  ASSERT_GE(seen.size(), last.size());
  EXPECT_EQ(std::vector<int>(seen.end() - kLater, seen.end()), last);
}

}  // namespace
}  // namespace nb
