// A write that the server does not take in time: it fails with the timeout
// failure instead of holding the UI thread, and the connection ends as a
// lost one does.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "ClientHarness.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;

using WriteBound = ClientHarness;

TEST_F(WriteBound, APostTheServerNeverTakesEndsTheConnectionWithTheTimeoutOnce) {
  client.WriteTimeout = 200ms;
  RawPeer far = Connect();  // and never reads again
  // Small buffers on both sides, so that the posts fill them soon.
  const int small = 4096;
  setsockopt(client.CurrentSession()->socket.Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(far.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  const std::string post(16000, 'x');
  int posts = 0;
  bool taken = true;
  // However large the buffers are, a bounded number of posts fills them.
  while (taken && posts < 10000) {
    taken = chat.Post(post);
    ++posts;
  }
  ASSERT_FALSE(taken) << posts << " posts all went out";
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(chat.WaitForReaders(5s));
  // Said once: the reader's end that follows the close is not a second loss.
  EXPECT_EQ(view.lost, Texts{"Socket Error # 10060\r\nConnection timed out."});
  EXPECT_TRUE(far.WaitClosed());
}

TEST_F(WriteBound, APostThatIsTakenLeavesTheConnectionAsItWas) {
  client.WriteTimeout = 200ms;
  RawPeer far = Connect();
  EXPECT_TRUE(chat.Post("hello"));
  EXPECT_EQ(far.ReadLine(), "hello\r\n");
  EXPECT_TRUE(client.Connected());
  EXPECT_TRUE(view.lost.empty());
}

}  // namespace
}  // namespace nb::test
