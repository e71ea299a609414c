// One batch's targets: a session whose queue or flush throws is reported and
// reset, and every other session still gets the batch and its one flush,
// whichever part of the split the failure fell in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/BatchTargets.h"
#include "support/ErrorReports.h"

namespace nb {
namespace {

// A session that fails where it is told to.
struct FakeSession {
  FakeSession(int at, bool queueThrows, bool flushThrows)
      : index(at), failQueue(queueThrows), failFlush(flushThrows) {}

  bool Queue(const std::string& lines, int) {
    if (failQueue) throw std::runtime_error("queue " + std::to_string(index) + " failed");
    queued = lines;
    return true;
  }
  void Flush() {
    ++flushes;
    if (failFlush) throw std::runtime_error("flush " + std::to_string(index) + " failed");
  }
  void Abort() noexcept { aborted = true; }

  const int index;
  const bool failQueue;
  const bool failFlush;
  std::string queued;  // the writer thread only
  std::atomic<int> flushes{0};
  std::atomic<bool> aborted{false};
};

using Sessions = std::vector<std::shared_ptr<FakeSession>>;

Sessions MakeSessions(int count, const std::set<int>& failQueue, const std::set<int>& failFlush) {
  Sessions sessions;
  for (int i = 0; i < count; ++i) {
    sessions.push_back(
        std::make_shared<FakeSession>(i, failQueue.contains(i), failFlush.contains(i)));
  }
  return sessions;
}

std::multiset<std::string> What(const std::vector<test::ErrorReport>& reports) {
  std::multiset<std::string> what;
  for (const test::ErrorReport& report : reports) what.insert(report.what);
  return what;
}

TEST(BatchTargets, AFlushThatThrowsResetsItsSessionAndEveryOtherTargetIsStillFlushed) {
  constexpr int kSplit = BatchTargets<std::shared_ptr<FakeSession>>::kSplitFrom;
  struct Row {
    unsigned helpers;
    int targets;
    std::set<int> failing;
  };
  const Row rows[] = {
      {0, 5, {2}},                // on the writer alone
      {3, kSplit - 1, {0, 4}},    // too few to split
      {0, 40, {0, 5}},            // enough to split, but no helpers
      {1, 40, {1, 3}},            // the helper's part fails twice
      {3, 40, {0, 1, 2, 3, 39}},  // every part fails at its first target
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.helpers << " helpers, " << row.targets << " targets");
    ForkJoin parts(row.helpers);
    const Sessions sessions = MakeSessions(row.targets, {}, row.failing);
    test::CapturedErrorReports reports;
    BatchTargets<std::shared_ptr<FakeSession>> targets;
    targets.Reserve(sessions.size());
    for (const auto& session : sessions) targets.Add(session, std::string("a\r\n"), 0);
    targets.FlushAll(parts);
    targets.FlushAll(parts);  // the targets are forgotten: no second flush

    std::multiset<std::string> expected;
    for (const auto& session : sessions) {
      const bool failing = row.failing.contains(session->index);
      EXPECT_EQ(session->flushes, 1) << session->index;
      EXPECT_EQ(session->aborted, failing) << session->index;
      if (failing) expected.insert("flush " + std::to_string(session->index) + " failed");
    }
    const std::vector<test::ErrorReport> got = reports.Reports();
    EXPECT_EQ(What(got), expected);
    for (const test::ErrorReport& report : got) {
      EXPECT_TRUE(report.where == "writer" || report.where == "send helper") << report.where;
    }
  }
}

TEST(BatchTargets, AQueueThatThrowsResetsItsSessionAndTheOthersStillGetTheBatch) {
  ForkJoin parts(1);
  const Sessions sessions = MakeSessions(40, {0, 17, 39}, {});
  test::CapturedErrorReports reports;
  BatchTargets<std::shared_ptr<FakeSession>> targets;
  targets.Reserve(sessions.size());
  for (const auto& session : sessions) targets.Add(session, std::string("a\r\n"), 0);
  targets.FlushAll(parts);

  for (const auto& session : sessions) {
    SCOPED_TRACE(session->index);
    EXPECT_EQ(session->queued, session->failQueue ? "" : "a\r\n");
    EXPECT_EQ(session->flushes, session->failQueue ? 0 : 1);
    EXPECT_EQ(session->aborted, session->failQueue);
  }
  const std::vector<test::ErrorReport> got = reports.Reports();
  EXPECT_EQ(What(got),
            (std::multiset<std::string>{"queue 0 failed", "queue 17 failed", "queue 39 failed"}));
  for (const test::ErrorReport& report : got) EXPECT_EQ(report.where, "writer");
}

}  // namespace
}  // namespace nb
