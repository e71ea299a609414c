// natterbox-relay's failure reports with a standard error that nobody reads:
// a report never waits for room, what finds none is counted, and the count
// is told once lines get through again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "server/ReportWriter.h"
#include "support/TestPipe.h"
#include "support/WaitFor.h"

namespace nb {
namespace {

using namespace std::chrono_literals;

using test::TestPipe;

TEST(ReportWriter, AFullPipeNeitherStopsTheReporterNorLosesTheCount) {
  TestPipe pipe;
  ReportWriter writer(pipe.WriteEnd());
  pipe.Fill();
  std::atomic<bool> done{false};
  std::thread reporter([&] {
    for (int i = 0; i < 3; ++i) writer.Write("listening thread (starting a peer)", "no thread");
    done = true;
  });
  const bool returned = test::WaitFor([&] { return done.load(); }, 5s);
  // A writer stuck in write() comes free once the pipe is read.
  while (!done) pipe.Drain();
  reporter.join();
  ASSERT_TRUE(returned) << "a report waited for the reader";
  pipe.Drain();

  writer.Write("peer thread (OnExecute)", "handler failure");
  EXPECT_EQ(pipe.Drain(),
            "natterbox-relay: peer thread (OnExecute): handler failure\n"
            "natterbox-relay: 3 reports dropped: standard error did not keep up\n");
  writer.Write("sender", "again");
  EXPECT_EQ(pipe.Drain(), "natterbox-relay: sender: again\n");
}

TEST(ReportWriter, ALineLongerThanAPipeTakesAtOnceIsCutAndStillEndsTheLine) {
  TestPipe pipe;
  ReportWriter writer(pipe.WriteEnd());
  writer.Write("peer thread", std::string(3 * PIPE_BUF, 'w'));
  const std::string line = pipe.Drain();
  ASSERT_EQ(line.size(), std::size_t{PIPE_BUF});
  EXPECT_EQ(line.substr(0, 30), "natterbox-relay: peer thread: ");
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
}  // namespace nb
