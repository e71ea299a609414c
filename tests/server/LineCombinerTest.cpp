// Lines from many threads: each written exactly once, each thread's lines in
// its own order, and never two writers at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/LineCombiner.h"

namespace nb {
namespace {

TEST(LineCombiner, EveryLineOnceInOrderByOneWriterAtATime) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::string written;  // only the writer appends: the combiner is its lock
  std::atomic<int> writers{0};
  std::atomic<bool> overlapped{false};
  LineCombiner combiner([&](std::string_view lines) {
    if (writers.fetch_add(1) != 0) overlapped = true;
    written.append(lines);
    writers.fetch_sub(1);
  });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&combiner, t] {
      for (int i = 0; i < kLines; ++i) combiner.Send(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_FALSE(overlapped);
  std::vector<int> next(kThreads, 0);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = written.substr(at, end - at);
    const auto colon = line.find(':');
    const int thread = std::stoi(line.substr(0, colon));
    EXPECT_EQ(std::stoi(line.substr(colon + 1)), next[static_cast<std::size_t>(thread)]++);
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace nb
