// Connecting: host resolution, the connected event and the failures a user
// meets in the error box; and the bound on a write.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "protocol/Errors.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"
#include "support/SilentHost.h"

namespace nb {
namespace {

using test::LoopbackListener;

std::string ConnectFailure(TIdTCPClient& client, std::chrono::milliseconds timeout = kNoTimeLimit) {
  try {
    client.Connect(timeout);
  } catch (const NetError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(TIdTCPClient, FailureTexts) {
  TIdTCPClient refused;
  refused.Host = "127.0.0.1";
  refused.Port = test::UnusedPort();
  EXPECT_EQ(ConnectFailure(refused), "Socket Error # 10061\r\nConnection refused.");

  TIdTCPClient unknown;
  unknown.Host = "no-such-host.invalid";
  unknown.Port = 4000;
  EXPECT_EQ(ConnectFailure(unknown), "Socket Error # 11001\r\nHost not found.");

  EXPECT_FALSE(refused.Connected());
  EXPECT_FALSE(unknown.Connected());
}

TEST(TIdTCPClient, LocalhostInAnyCaseIsLoopback) {
  LoopbackListener listener;
  for (const char* host : {"localhost", "LocalHost", "LOCALHOST"}) {
    TIdTCPClient client;
    client.Host = host;
    client.Port = listener.Port();
    client.Connect();
    EXPECT_TRUE(client.Connected()) << host;
    EXPECT_TRUE(listener.Accept().Valid()) << host;
  }
}

TEST(TIdTCPClient, ConnectedEventRunsBeforeConnectReturnsAndItsLineGoesOut) {
  LoopbackListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  client.OnConnected = [&] { client.WriteLn(TIdTCPClient::LocalName()); };
  client.Connect();
  auto far = listener.Accept();
  EXPECT_EQ(far.ReadLine(), TIdTCPClient::LocalName() + "\r\n");
  EXPECT_FALSE(TIdTCPClient::LocalName().empty());
}

TEST(TIdTCPClient, FailingConnectedEventClosesTheConnection) {
  LoopbackListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  client.OnConnected = [] { throw std::runtime_error("no reader"); };
  EXPECT_THROW(client.Connect(), std::runtime_error);
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(listener.Accept().WaitClosed());
}

TEST(TIdTCPClient, AlreadyConnectedUntilTheCloseIsSeenThenReconnectsFresh) {
  LoopbackListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  client.Connect();
  auto first = listener.Accept();
  EXPECT_EQ(ConnectFailure(client), "Already connected.");

  first.Send("left over");  // an incomplete line must not survive a reconnect
  first.Close();
  EXPECT_EQ(client.ReadLn(), "");
  EXPECT_FALSE(client.Connected());

  client.Connect();
  auto second = listener.Accept();
  second.Send("fresh\r\n");
  EXPECT_EQ(client.ReadLn(), "fresh");
}

TEST(TIdTCPClient, ConnectTimeoutOfItsOwn) {
  LoopbackListener listener;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  client.Connect(std::chrono::milliseconds(2000));
  EXPECT_TRUE(client.Connected());
  EXPECT_TRUE(listener.Accept().Valid());
}

TEST(TIdTCPClient, AHostThatNeverAnswersFailsWithTheTimeoutOnceTheBoundHasPassed) {
  test::SilentHost silent;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = silent.Port();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectFailure(client, std::chrono::milliseconds(300)),
            "Socket Error # 10060\r\nConnection timed out.");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(10));  // the system alone would try for minutes
  EXPECT_FALSE(client.Connected());
}

// A peer that never reads: the writes fill the buffers, and then one waits.
// It ends at its bound, or at once when another thread closes the
// connection; either way the connection is closed, as a line half sent
// leaves nothing to go on with.
TEST(TIdTCPClient, AWriteThePeerNeverTakesEndsAtItsBoundOrAtALocalClose) {
  struct Row {
    const char* how;
    bool closeMeanwhile;
    std::string failure;
  };
  const Row rows[] = {
      {"the bound passes", false, "Socket Error # 10060\r\nConnection timed out."},
      {"closed by another thread", true, "Disconnected."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    LoopbackListener listener;
    TIdTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = listener.Port();
    // A close meanwhile must end the wait long before the bound would.
    client.WriteTimeout =
        row.closeMeanwhile ? std::chrono::minutes(1) : std::chrono::milliseconds(200);
    client.Connect();
    test::RawPeer far = listener.Accept();
    const int small = 4096;
    setsockopt(client.CurrentSession()->socket.Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(far.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    std::atomic<int> lines{0};
    std::thread closer;
    if (row.closeMeanwhile) {
      // Closes once the writes have stopped getting anywhere for a while.
      closer = std::thread([&] {
        for (int seen = -1; seen != lines.load();) {
          seen = lines.load();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        client.Disconnect();
      });
    }
    std::string failure = "no failure";
    const std::string line(16000, 'x');
    try {
      for (int i = 0; i < 10000; ++i, ++lines) client.WriteLn(line);
    } catch (const NetError& e) {
      failure = e.what();
    }
    if (closer.joinable()) closer.join();
    EXPECT_EQ(failure, row.failure);
    EXPECT_FALSE(client.Connected());
  }
}

}  // namespace
}  // namespace nb
