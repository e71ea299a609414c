// The thread class: a body that starts on a finished object, frees itself,
// survives its own exceptions (reporting those nobody else receives), and
// hands calls to the UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/TThread.h"
#include "protocol/Errors.h"
#include "support/ErrorReports.h"

namespace nb {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// A thread that logs what happens to it; the log is guarded by the queue's
// lock, so the UI thread can wait for an entry.
class Probe : public TThread {
 public:
  // Starts a self-freeing probe that runs body.
  static void Run(SyncQueue& queue, Events& log, std::function<void(Probe&)> body) {
    std::unique_ptr<Probe> probe(new Probe(queue, log, std::move(body), kStackSize));
    probe->Start();
    static_cast<void>(probe.release());
  }

  // hookFails: the exit hook throws once it has logged.
  Probe(SyncQueue& queue, Events& log, std::function<void(Probe&)> body, std::size_t stackSize,
        bool hookFails = false)
      : TThread(
            queue,
            [&queue, &log, hookFails] {
              queue.Signal([&log] { log.push_back("exit hook"); });
              if (hookFails) throw std::runtime_error("hook broken");
            },
            stackSize),
        queue_(queue),
        log_(log),
        body_(std::move(body)) {
    FreeOnTerminate = true;
    built_ = "built";  // the last step of construction
  }
  ~Probe() override { Log("freed"); }

  void Log(const std::string& event) {
    queue_.Signal([&] { log_.push_back(event); });
  }
  using TThread::FatalException;
  using TThread::FreeOnTerminate;
  using TThread::Start;
  using TThread::Synchronize;

 protected:
  void Execute() override {
    Log("body sees " + built_);
    body_(*this);
  }

 private:
  SyncQueue& queue_;
  Events& log_;
  std::function<void(Probe&)> body_;
  std::string built_ = "half-built";
};

class TThreadTest : public ::testing::Test {
 protected:
  bool Logged(std::size_t count) {
    return queue.WaitWhileRunning([&] { return log.size() >= count; }, 5s);
  }

  SyncQueue queue;
  Events log;  // guarded by queue's lock
};

TEST_F(TThreadTest, BodyRunsOnTheFinishedObjectWhichFreesItselfBeforeTheExitHook) {
  std::thread::id callRanOn;
  Probe::Run(queue, log, [&](Probe& self) {
    self.Synchronize([&] { callRanOn = std::this_thread::get_id(); });
  });
  ASSERT_TRUE(Logged(3));
  EXPECT_EQ(log, (Events{"body sees built", "freed", "exit hook"}));
  EXPECT_EQ(callRanOn, std::this_thread::get_id());
}

TEST_F(TThreadTest, FailuresLeavingTheBodyAreReportedAndTheObjectStillFreed) {
  test::CapturedErrorReports reports;
  Probe::Run(queue, log, [](Probe& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("view gone"); });
    } catch (const std::runtime_error& e) {
      self.Log(std::string("rethrown: ") + e.what());
    }
    throw std::logic_error("left the body");
  });
  ASSERT_TRUE(Logged(4));
  EXPECT_EQ(log, (Events{"body sees built", "rethrown: view gone", "freed", "exit hook"}));
  // The call's failure went back to the body; only the one that left the
  // body is nobody else's.
  const std::vector<test::ErrorReport> got = reports.Reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].where, "TThread body");
  EXPECT_EQ(got[0].what, "left the body");
}

TEST_F(TThreadTest, OnlyAFailureThatNobodyElseReceivesIsReported) {
  struct Row {
    const char* how;
    std::function<void()> fail;  // what the body does
    bool freeOnTerminate;
    bool hookFails;
    Events reported;  // "where: what"
  };
  const Row rows[] = {
      {"a failure freed with its thread",
       [] { throw std::logic_error("broken"); },
       true,
       false,
       {"TThread body: broken"}},
      {"the connection's end", [] { throw ConnectionClosedError(); }, true, false, {}},
      {"a failure its owner finds in FatalException",
       [] { throw std::logic_error("broken"); },
       false,
       false,
       {}},
      {"a failing exit hook", [] {}, true, true, {"TThread exit hook: hook broken"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    test::CapturedErrorReports reports;
    log.clear();
    auto probe = std::make_unique<Probe>(
        queue, log, [&row](Probe&) { row.fail(); }, TThread::kStackSize, row.hookFails);
    probe->FreeOnTerminate = row.freeOnTerminate;
    probe->Start();
    if (row.freeOnTerminate) static_cast<void>(probe.release());
    ASSERT_TRUE(Logged(row.freeOnTerminate ? 3 : 2));  // the body, [freed,] the exit hook
    if (probe) {
      EXPECT_TRUE(probe->FatalException);
      probe.reset();
    }
    // The hook's report follows its log entry.
    EXPECT_TRUE(reports.WaitForCount(row.reported.size()));
    Events reported;
    for (const test::ErrorReport& report : reports.Reports()) {
      reported.push_back(report.where + ": " + report.what);
    }
    EXPECT_EQ(reported, row.reported);
  }
}

TEST_F(TThreadTest, CreationFailureGivesTheSystemsReasonAndStartsNothing) {
  // No system grants a stack of 4 EiB.
  auto probe = std::make_unique<Probe>(
      queue, log, [](Probe&) {}, std::size_t{1} << 62);
  std::string text;
  try {
    probe->Start();
  } catch (const ThreadCreationError& e) {
    text = e.what();
  }
  const std::string prefix = "Thread creation error: ";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_GT(text.size(), prefix.size()) << "the system's reason follows";
  probe.reset();  // never started, so still the caller's
  EXPECT_EQ(log, Events{"freed"});
}

}  // namespace
}  // namespace nb
