// natterbox-relay's failure reports with a standard error that nobody reads:
// a report never waits for room, what finds none is counted, and the count
// is told once lines get through again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "server/ReportWriter.h"
#include "support/WaitFor.h"

namespace nb {
namespace {

using namespace std::chrono_literals;

// A pipe whose write end blocks, as standard error does, and whose read end
// the test drains without waiting.
struct Pipe {
  Pipe() {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Fills the pipe to the last byte, as a reader that stopped leaves it.
  void Fill() const {
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'f');
    while (::write(fds[1], block.data(), block.size()) > 0) {
    }
    while (::write(fds[1], "f", 1) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, 0);
  }
  // Whatever the pipe holds now.
  std::string Drain() const {
    std::string into;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      into.append(buffer, static_cast<std::size_t>(n));
    }
    return into;
  }
  int fds[2] = {-1, -1};
};

TEST(ReportWriter, AFullPipeNeitherStopsTheReporterNorLosesTheCount) {
  Pipe pipe;
  ReportWriter writer(pipe.fds[1]);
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
  Pipe pipe;
  ReportWriter writer(pipe.fds[1]);
  writer.Write("peer thread", std::string(3 * PIPE_BUF, 'w'));
  const std::string line = pipe.Drain();
  ASSERT_EQ(line.size(), std::size_t{PIPE_BUF});
  EXPECT_EQ(line.substr(0, 30), "natterbox-relay: peer thread: ");
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
}  // namespace nb
