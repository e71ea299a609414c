// A job split among helpers: every part runs exactly once per run, all of
// them have finished when Run returns, and runs follow each other cleanly.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "server/ForkJoin.h"
#include "support/ErrorReports.h"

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

// A part that throws must not leave the others running a job that is gone:
// a helper's failure is reported and the run completes; part 0's failure
// reaches the caller, but only after every helper is done.
TEST(ForkJoin, AFailingPartNeitherStrandsNorOutlivesTheRun) {
  ForkJoin parts(2);
  test::CapturedErrorReports reports;
  std::atomic<int> finished{0};
  parts.Run([&](unsigned part) {
    if (part == 1) throw std::runtime_error("helper part failed");
    ++finished;
  });
  EXPECT_EQ(finished, 2);
  ASSERT_EQ(reports.Reports().size(), 1u);
  EXPECT_EQ(reports.Reports()[0].where, "send helper");
  EXPECT_EQ(reports.Reports()[0].what, "helper part failed");

  finished = 0;
  EXPECT_THROW(parts.Run([&](unsigned part) {
    if (part == 0) throw std::runtime_error("first part failed");
    ++finished;
  }),
               std::runtime_error);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(reports.Reports().size(), 1u);
}

}  // namespace
}  // namespace nb
