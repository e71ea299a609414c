// Line framing on a real loopback connection: the connection under test is a
// client; the far end is a raw socket that sends and reads exact bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol/Errors.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"
#include "support/WaitFor.h"

namespace nb {
namespace {

using namespace std::chrono_literals;
using test::LoopbackListener;
using test::RawPeer;

class LineFraming : public ::testing::Test {
 protected:
  void SetUp() override {
    client.Host = "127.0.0.1";
    client.Port = listener.Port();
    client.Connect();
    far = listener.Accept();
    ASSERT_TRUE(far.Valid());
  }

  // The text of the failure that ReadLn raises, or "no failure".
  std::string ReadFailure(std::chrono::milliseconds timeout = kDefaultTimeout) {
    try {
      client.ReadLn("", timeout);
    } catch (const NetError& e) {
      return e.what();
    }
    return "no failure";
  }

  LoopbackListener listener;
  TIdTCPClient client;
  RawPeer far;
};

TEST_F(LineFraming, ReceivedBytesReadAsLines) {
  struct Row {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"abc\r\n", {"abc"}},
      {"abc\n", {"abc"}},
      {"abc\r\r\n", {"abc\r"}},  // one CR dropped, not two
      {"a\rb\r\n", {"a\rb"}},    // a CR elsewhere stays
      {"\r\n\n", {"", ""}},
      {"one\r\ntwo\r\n", {"one", "two"}},  // two lines in one segment
      {std::string("n\0l\xff\r\n", 6), {std::string("n\0l\xff", 4)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    far.Send(row.bytes);
    for (const std::string& line : row.lines) EXPECT_EQ(client.ReadLn(), line);
  }
}

TEST_F(LineFraming, WriteLnSendsTextThenCrLfUnchanged) {
  client.WriteLn("");
  client.WriteLn("a\r\nb");
  client.WriteLn(std::string("\0\x80\xff", 3));
  EXPECT_EQ(far.ReadBytes(13), std::string("\r\na\r\nb\r\n\0\x80\xff\r\n", 13));
}

TEST_F(LineFraming, LineLengthLimit) {
  // 16383 characters and the CR fill the 16384 bytes allowed before the LF.
  const std::string fits(16383, 'x');
  far.Send(fits + "\r\n");
  EXPECT_EQ(client.ReadLn(), fits);

  far.Send(std::string(16384, 'y') + "\n");  // exactly the limit without a CR
  EXPECT_EQ(client.ReadLn(), std::string(16384, 'y'));

  far.Send(std::string(16384, 'z') + "\r\n");
  EXPECT_EQ(ReadFailure(), "Max line length exceeded.");
  // The bytes stay buffered, so the next read fails the same way.
  EXPECT_EQ(ReadFailure(), "Max line length exceeded.");
}

TEST_F(LineFraming, OverlongLineWithoutLineEndFailsOnceOverTheLimit) {
  far.Send(std::string(16385, 'q'));
  EXPECT_EQ(ReadFailure(), "Max line length exceeded.");
}

TEST_F(LineFraming, ShortTimeoutReturnsEmptyAndKeepsPartialLine) {
  EXPECT_EQ(client.ReadLn("", 5ms), "");
  far.Send("ab");
  ASSERT_TRUE(test::WaitFor([&] { return client.ReadLn("", 5ms).empty(); }));
  far.Send("c\r\n");
  std::string line;
  ASSERT_TRUE(test::WaitFor([&] { return !(line = client.ReadLn("", 5ms)).empty(); }));
  EXPECT_EQ(line, "abc");
}

TEST_F(LineFraming, TryReadLnTellsAnEmptyLineFromNoLine) {
  far.Send("a\r\n\r\nb\r\npartial");
  // Wait until the whole segment is there, so that the reads below find it
  // without waiting.
  std::string line;
  ASSERT_TRUE(test::WaitFor([&] { return client.TryReadLn(line, 5ms); }));
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(client.TryReadLn(line, 0ms));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(client.TryReadLn(line, 0ms));
  EXPECT_EQ(line, "b");
  line = "stale";
  EXPECT_FALSE(client.TryReadLn(line, 0ms));  // only an incomplete line is left
  EXPECT_EQ(line, "");
  far.Send("\r\n");
  ASSERT_TRUE(test::WaitFor([&] { return client.TryReadLn(line, 0ms); }));
  EXPECT_EQ(line, "partial");
}

TEST_F(LineFraming, DefaultTimeoutFailsWithReadTimeout) {
  client.ReadTimeout = 20ms;
  EXPECT_EQ(ReadFailure(), "Read Timeout");
}

TEST_F(LineFraming, LinesBeforeCloseAreDeliveredThenIncompleteLineGivesEmptyOnce) {
  far.Send("x\r\ny");
  far.Close();
  EXPECT_EQ(client.ReadLn(), "x");
  EXPECT_EQ(client.ReadLn(), "");  // the peer's close with "y" pending
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(ReadFailure(), "Connection Closed Gracefully.");
  EXPECT_EQ(ReadFailure(), "Connection Closed Gracefully.");
}

TEST_F(LineFraming, CloseIsSeenOnlyByARead) {
  far.Close();
  EXPECT_TRUE(client.Connected());  // Connected never reads the socket
  EXPECT_EQ(ReadFailure(), "Connection Closed Gracefully.");
  EXPECT_FALSE(client.Connected());
  try {
    client.WriteLn("late");
    FAIL() << "the write went out";
  } catch (const ConnectionClosedError& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
}

TEST_F(LineFraming, ResetByPeerIsSocketError10054) {
  far.Reset();
  EXPECT_EQ(ReadFailure(), "Socket Error # 10054\r\nConnection reset by peer.");
}

TEST_F(LineFraming, WriteToResetPeerFailsAndClosesTheConnection) {
  far.Reset();
  std::string failure;
  ASSERT_TRUE(test::WaitFor([&] {
    try {
      client.WriteLn("hello");
    } catch (const SocketError& e) {
      failure = e.what();
      return true;
    }
    return false;
  }));
  EXPECT_EQ(failure, "Socket Error # 10054\r\nConnection reset by peer.");
  EXPECT_FALSE(client.Connected());
}

TEST_F(LineFraming, LocalDisconnectLeavesNoSocket) {
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.WriteLn("x"), NotConnectedError);
  EXPECT_EQ(ReadFailure(), "Not Connected");
  EXPECT_TRUE(far.WaitClosed());
}

TEST(LineFramingUnconnected, NeverConnectedIsNotConnected) {
  TIdTCPClient client;
  EXPECT_FALSE(client.Connected());
  try {
    client.WriteLn("x");
    FAIL();
  } catch (const NotConnectedError& e) {
    EXPECT_STREQ(e.what(), "Not Connected");
  }
  EXPECT_THROW(client.ReadLn(), NotConnectedError);
}

}  // namespace
}  // namespace nb
