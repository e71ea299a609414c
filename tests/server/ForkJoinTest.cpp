// A job split among helpers: every part runs exactly once per run, all of
// them have finished when Run returns, and runs follow each other cleanly.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "server/ForkJoin.h"

namespace nb {
namespace {

TEST(ForkJoin, EveryPartRunsOncePerRunAndIsDoneWhenRunReturns) {
  for (unsigned helpers : {0u, 1u, 3u}) {
    SCOPED_TRACE(helpers);
    ForkJoin parts(helpers);
    ASSERT_EQ(parts.Parts(), helpers + 1);
    std::vector<std::atomic<int>> runs(parts.Parts());
    for (int round = 1; round <= 500; ++round) {
      parts.Run([&](unsigned part) { ++runs[part]; });
      for (unsigned part = 0; part < parts.Parts(); ++part) {
        ASSERT_EQ(runs[part], round) << "part " << part;
      }
    }
  }
}

}  // namespace
}  // namespace nb
