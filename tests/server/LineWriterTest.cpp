// Lines from many threads: each written exactly once, each thread's lines in
// its own order, every view entry in the same place as its line, and a
// waiting send returns only once its line is out; a hand-over that fails is
// reported and the writer goes on.

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/LineWriter.h"
#include "support/ErrorReports.h"

namespace nb {
namespace {

// The bytes of a batch, from the runs that hold it.
std::string Joined(const LineWriter::Lines& lines) {
  std::string bytes;
  for (const SharedBytes& run : lines) bytes.append(run.View());
  return bytes;
}

TEST(LineWriter, EveryLineOnceInQueueOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::mutex mutex;
  std::string written;  // guarded by mutex
  std::string shown;    // the entries, each ended by CR LF; guarded by mutex
  std::vector<std::string> batches;
  {
    LineWriter writer([&](std::vector<std::string>& entries, const LineWriter::Lines& lines) {
      std::scoped_lock lock(mutex);
      written.append(Joined(lines));
      for (const std::string& entry : entries) shown.append(entry).append("\r\n");
      batches.push_back(Joined(lines));
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, &written, &mutex, t] {
        for (int i = 0; i < kLines; ++i) {
          const std::string line = std::to_string(t) + ":" + std::to_string(i);
          const bool wait = i % 50 == 0;
          writer.Send(line, line, wait);
          if (wait) {
            std::scoped_lock lock(mutex);
            EXPECT_NE(written.find(line + "\r\n"), std::string::npos) << line;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }  // the writer's end writes what is still queued

  std::vector<int> next(kThreads, 0);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = written.substr(at, end - at);
    const auto colon = line.find(':');
    const auto thread = static_cast<std::size_t>(std::stoi(line.substr(0, colon)));
    EXPECT_EQ(std::stoi(line.substr(colon + 1)), next[thread]++);
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
  EXPECT_EQ(shown, written);  // the view's order is the peers' order
  for (const std::string& batch : batches) EXPECT_EQ(batch.substr(batch.size() - 2), "\r\n");
}

TEST(LineWriter, AFailedHandOverIsReportedAndNeitherStrandsItsSenderNorEndsTheWriter) {
  test::CapturedErrorReports reports;
  std::mutex mutex;
  std::string written;  // guarded by mutex
  {
    LineWriter writer([&](std::vector<std::string>&, const LineWriter::Lines& lines) {
      if (Joined(lines) == "bad\r\n") throw std::runtime_error("hand-over failed");
      std::scoped_lock lock(mutex);
      written.append(Joined(lines));
    });
    writer.Send("bad", "bad", true);  // returns although its batch failed
    writer.Send("good", "good", true);
    std::scoped_lock lock(mutex);
    EXPECT_EQ(written, "good\r\n");
  }
  const std::vector<test::ErrorReport> got = reports.Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].where, "writer");
  EXPECT_EQ(got[0].what, "hand-over failed");
}

}  // namespace
}  // namespace nb
