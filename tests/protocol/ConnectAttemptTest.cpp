// A connect on a thread of its own: given up at any moment, it ends at once,
// reports nothing and leaves no connection behind.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>

#include "protocol/ConnectAttempt.h"
#include "support/LoopbackListener.h"
#include "support/SilentHost.h"
#include "support/WaitFor.h"

namespace nb {
namespace {

using namespace std::chrono_literals;

// For the sanitizers as much as for the outcome: a cancel during the start,
// the connect or after the end, against a host that never answers (the
// system alone would keep trying for minutes) and one that does.
TEST(ConnectAttempt, GivenUpAtAnyMomentItEndsAtOnceQuietlyAndClosesWhatItMade) {
  test::SilentHost silent;
  test::LoopbackListener listening;
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool answers = round % 2 == 1;
    auto attempt = ConnectAttempt::Start("127.0.0.1", answers ? listening.Port() : silent.Port(),
                                         kNoTimeLimit);
    std::atomic<bool> notified{false};
    attempt->WhenEnded([&] { notified = true; });
    // A random span, which is the point here.
    test::WaitFor([] { return false; }, std::chrono::milliseconds(random() % 30));
    attempt->Cancel();

    attempt->Wait();
    EXPECT_FALSE(attempt->Ended());
    // The attempt's thread has let go of it: its connect was cut short.
    ASSERT_TRUE(test::WaitFor([&] { return attempt.use_count() == 1; }));
    // Only an attempt that ended before the cancel can have reported.
    EXPECT_TRUE(answers || !notified);
    // Whatever it connected is in the queue by now, and closed.
    test::RawPeer far = listening.Accept(0ms);
    EXPECT_TRUE(!far.Valid() || far.WaitClosed());
  }
}

}  // namespace
}  // namespace nb
