// The queue of calls for the UI thread. The test thread plays the UI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/SyncQueue.h"
#include "protocol/Errors.h"
#include "support/ErrorReports.h"
#include "support/WaitFor.h"

namespace nb {
namespace {

using namespace std::chrono_literals;

TEST(SyncQueue, RunsHandedOverCallsOldestFirstOnTheUiThread) {
  SyncQueue queue;
  std::atomic<int> wakes{0};
  queue.SetWaker([&] { ++wakes; });
  std::vector<int> order;              // the UI thread only
  std::vector<std::thread::id> ranOn;  // the UI thread only
  std::atomic<int> returned{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      queue.Synchronize([&, i] {
        order.push_back(i);
        ranOn.push_back(std::this_thread::get_id());
      });
      ++returned;
    });
    ASSERT_TRUE(test::WaitFor([&] { return wakes == i + 1; }));  // queued in this order
  }
  EXPECT_EQ(returned, 0);  // every caller waits until the UI thread has run its call
  queue.RunPending();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  EXPECT_EQ(returned, 3);
}

TEST(SyncQueue, RunPendingLeavesACallQueuedMeanwhileToItsOwnWakeUp) {
  SyncQueue queue;
  std::atomic<int> wakes{0};
  queue.SetWaker([&] { ++wakes; });
  std::vector<int> ran;  // the UI thread only
  std::thread second;
  std::thread first([&] {
    queue.Synchronize([&] {
      ran.push_back(1);
      // Queued while the first call runs, as a busy reader hands over its
      // next batch.
      second = std::thread([&] { queue.Synchronize([&] { ran.push_back(2); }); });
      ASSERT_TRUE(test::WaitFor([&] { return wakes == 2; }));
    });
  });
  ASSERT_TRUE(test::WaitFor([&] { return wakes == 1; }));
  queue.RunPending();  // back to the event loop after the first call
  first.join();
  EXPECT_EQ(ran, std::vector<int>{1});
  queue.RunPending();  // the second wake-up
  second.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(SyncQueue, RethrowsTheCallsExceptionInTheCaller) {
  SyncQueue queue;
  int code = 0;
  std::string text;
  bool ended = false;  // guarded by the queue's lock
  std::thread caller([&] {
    try {
      queue.Synchronize([] { throw SocketError(10054); });
    } catch (const SocketError& e) {
      code = e.Code();
      text = e.what();
    }
    queue.Signal([&] { ended = true; });
  });
  EXPECT_TRUE(queue.WaitWhileRunning([&] { return ended; }, 5s));
  caller.join();
  EXPECT_EQ(code, 10054);
  EXPECT_EQ(text, SocketError(10054).what());
}

TEST(SyncQueue, AFailingWakerIsReportedAndItsCallStillRuns) {
  test::CapturedErrorReports reports;
  SyncQueue queue;
  queue.SetWaker([] { throw std::runtime_error("no event loop"); });
  bool ran = false;    // the UI thread only
  bool ended = false;  // guarded by the queue's lock
  std::thread caller([&] {
    queue.Synchronize([&] { ran = true; });
    queue.Signal([&] { ended = true; });
  });
  ASSERT_TRUE(reports.WaitForCount(1));
  EXPECT_TRUE(queue.WaitWhileRunning([&] { return ended; }, 5s));
  caller.join();
  EXPECT_TRUE(ran);
  const std::vector<test::ErrorReport> got = reports.Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].where, "UI thread's waker");
  EXPECT_EQ(got[0].what, "no event loop");
}

TEST(SyncQueue, WaitingUiThreadRunsTheCallsOfTheThreadItWaitsFor) {
  SyncQueue queue;     // no waker: only the waiting UI thread runs the call
  bool ran = false;    // the UI thread only
  bool ended = false;  // guarded by the queue's lock
  std::thread reader([&] {
    queue.Synchronize([&] { ran = true; });
    queue.Signal([&] { ended = true; });
  });
  EXPECT_TRUE(queue.WaitWhileRunning([&] { return ended; }, 5s));
  reader.join();
  EXPECT_TRUE(ran);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.WaitWhileRunning([] { return false; }, 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(SyncQueue, SynchronizeOnTheUiThreadRunsAtOnce) {
  SyncQueue queue;
  queue.RunPending();  // makes this the UI thread
  bool ran = false;
  queue.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_THROW(queue.Synchronize([] { throw NotConnectedError(); }), NotConnectedError);
}

}  // namespace
}  // namespace nb
