// A peer connection's outbox on a real loopback connection whose far end
// reads when the test says so: bytes that the socket does not take at once
// wait and follow in order, and a peer that lags too far or stops taking
// bytes is dropped with a reset.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "protocol/InjectedFailures.h"
#include "protocol/OutboxSender.h"
#include "protocol/Session.h"
#include "support/LoopbackListener.h"
#include "support/WaitFor.h"

namespace nb {
namespace {

using namespace std::chrono_literals;
using test::LoopbackListener;
using test::RawPeer;

constexpr std::size_t kNoLimit = std::size_t{1} << 40;
constexpr int kSmallBuffer = 16 * 1024;

class Outboxes : public ::testing::Test {
 protected:
  // A session with an outbox on one end of a fresh connection; far is the
  // other end, with small buffers on both sides so that they fill quickly.
  std::shared_ptr<Session> Open(std::size_t limit, std::chrono::milliseconds stallBound,
                                bool release = true) {
    far = RawPeer::Connect(listener.Port(), kSmallBuffer);
    RawPeer near = listener.Accept();
    const int fd = ::dup(near.Fd());
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof kSmallBuffer);
    auto session = std::make_shared<Session>(fd);
    session->UseOutbox(sender, limit, stallBound);
    if (release) session->Release();
    return session;
  }

  // The numbered chunk i: its number, then filler up to size bytes.
  static Outbox::Chunk Numbered(int i, std::size_t size) {
    std::string text = "<" + std::to_string(i) + ">";
    text.resize(size, static_cast<char>('a' + i % 26));
    return SharedBytes::Copy(text);
  }

  // Reads until the far end sees a close; true if it was a reset.
  bool FarSeesReset() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(far.Fd(), buffer, sizeof buffer, 0);
      if (n > 0) continue;
      return n < 0 && errno == ECONNRESET;
    }
  }

  LoopbackListener listener;
  OutboxSender sender;
  RawPeer far;
};

TEST_F(Outboxes, BytesTheSocketDidNotTakeFollowInOrderOnceItDrains) {
  auto session = Open(kNoLimit, kNoTimeLimit);
  std::string expected;
  // Far more than both socket buffers hold, partly as one shared chunk
  // queued again and again, as a batch for many peers is.
  const Outbox::Chunk shared = Numbered(-1, 3000);
  const auto now = Session::Clock::now();
  for (int i = 0; i < 400; ++i) {
    const Outbox::Chunk chunk =
        i % 3 == 0 ? shared : Numbered(i, static_cast<std::size_t>(1000 + 37 * i % 2000));
    ASSERT_TRUE(session->Queue(chunk, now));
    expected += chunk.View();
    if (i % 50 == 0) {
      session->Flush();
      const std::string own = "own " + std::to_string(i) + "\r\n";
      ASSERT_EQ(session->Write(own).status, Socket::Status::Ok);
      expected += own;
    }
  }
  session->Flush();
  // The sender sends the rest as the far end reads.
  EXPECT_EQ(far.ReadBytes(expected.size(), 10s), expected);
}

TEST_F(Outboxes, TheOwnFirstLineGoesBeforeWhatWasQueuedDuringTheHold) {
  auto session = Open(kNoLimit, kNoTimeLimit, false);
  ASSERT_TRUE(session->Queue(Numbered(1, 10), Session::Clock::now()));
  session->Flush();  // held: nothing goes yet
  EXPECT_TRUE(far.Quiet(50ms));
  ASSERT_EQ(session->Write("greeting\r\n").status, Socket::Status::Ok);
  EXPECT_EQ(far.ReadBytes(10), "greeting\r\n");
  ASSERT_TRUE(session->Queue(Numbered(2, 10), Session::Clock::now()));
  session->Release();
  EXPECT_EQ(far.ReadBytes(20), std::string(Numbered(1, 10).View()).append(Numbered(2, 10).View()));
}

TEST_F(Outboxes, APeerPastTheHighWaterMarkIsDroppedWithAReset) {
  constexpr std::size_t kLimit = 256 * 1024;
  auto session = Open(kLimit, kNoTimeLimit);
  std::size_t queued = 0;
  const auto now = Session::Clock::now();
  while (session->Queue(Numbered(0, 8192), now)) {
    session->Flush();
    queued += 8192;
    ASSERT_LT(queued, 8 * kLimit) << "never dropped";
  }
  EXPECT_TRUE(session->closedMark);
  EXPECT_FALSE(session->socket.IsOpen());
  session.reset();  // the last user closes the descriptor, with a reset
  EXPECT_TRUE(FarSeesReset());
}

TEST_F(Outboxes, APeerThatTakesNothingForTheStallBoundIsDropped) {
  auto session = Open(kNoLimit, 300ms);
  const auto start = Session::Clock::now();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(session->Queue(Numbered(i, 8192), start));
  session->Flush();
  ASSERT_TRUE(test::WaitFor([&] { return session->closedMark.load(); }, 5s));
  EXPECT_GE(Session::Clock::now() - start, 300ms);
  session.reset();
  EXPECT_TRUE(FarSeesReset());
}

TEST_F(Outboxes, ASlowReaderThatKeepsTakingBytesIsKept) {
  auto session = Open(kNoLimit, 300ms);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const Outbox::Chunk chunk = Numbered(i, 8192);
    ASSERT_TRUE(session->Queue(chunk, Session::Clock::now()));
    expected += chunk.View();
  }
  session->Flush();
  // Well over the stall bound in all, but never a stall bound without a
  // byte taken: the pace of this reader is what is under test.
  std::string got;
  while (got.size() < expected.size()) {
    std::this_thread::sleep_for(100ms);
    std::string piece = far.ReadBytes(std::min<std::size_t>(16384, expected.size() - got.size()));
    ASSERT_FALSE(piece.empty()) << "dropped after " << got.size() << " bytes";
    got += piece;
  }
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(session->closedMark);
}

TEST_F(Outboxes, ASessionTheSenderCannotWatchIsResetInsteadOfKeepingItsBytes) {
  // No memory, or the system's limit on watches: unwatched, the bytes would
  // wait for the next write to this peer, and no stall bound would apply.
  auto session = Open(kNoLimit, kNoTimeLimit);
  test::InjectedFailures failures(1, 0);
  const auto now = Session::Clock::now();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(session->Queue(Numbered(i, 8192), now));
  session->Flush();
  ASSERT_TRUE(test::WaitFor([&] { return session->closedMark.load(); }, 5s));
  EXPECT_EQ(test::InjectedFailures::EpollAddsLeft(), 0);
  session.reset();
  EXPECT_TRUE(FarSeesReset());
}

TEST_F(Outboxes, AStopsCloseAllReachesTheSessionsBegunBeforeItAndNoLaterOne) {
  auto before = Open(kNoLimit, kNoTimeLimit);
  RawPeer farBefore = std::move(far);
  sender.CloseAll();
  auto after = Open(kNoLimit, kNoTimeLimit);
  // Both have more than their sockets take, so both go to the sender after
  // the close-all.
  std::string expected;
  const auto now = Session::Clock::now();
  for (int i = 0; i < 40; ++i) {
    const Outbox::Chunk chunk = Numbered(i, 8192);
    ASSERT_TRUE(before->Queue(chunk, now));
    ASSERT_TRUE(after->Queue(chunk, now));
    expected += chunk.View();
  }
  before->Flush();
  after->Flush();
  EXPECT_TRUE(test::WaitFor([&] { return before->closedMark.load(); }, 5s));
  EXPECT_EQ(far.ReadBytes(expected.size()), expected);
  EXPECT_FALSE(after->closedMark);
}

}  // namespace
}  // namespace nb
