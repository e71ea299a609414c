// The chat client behind a real relay: a relay line joins a sender name and a
// post, each up to the relay's own read limit, so it can be twice as long as
// any line the relay reads. Raw clients may post up to that limit; the
// client must read what the relay makes of it and stay connected.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ClientHarness.h"
#include "protocol/Conversation.h"
#include "protocol/TIdTCPServer.h"
#include "server/Relay.h"
#include "server/RelayView.h"
#include "support/RawPeer.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class IgnoringRelayView : public RelayView {
 public:
  void AddToView(const std::string&) override {}
  void AddUser(const std::string&) override {}
  void SetUser(std::size_t, const std::string&) override {}
  void DeleteUser(std::size_t) override {}
};

class RelayedLines : public ::testing::Test {
 protected:
  RelayedLines() {
    server.Bindings.Add().IP = "127.0.0.1";
    server.OnStopWaiting = [this] { relay.Deliver(); };
    server.SetActive(true);
    client.Host = "127.0.0.1";
    client.Port = server.Bindings[0].Port;
    client.OnConnected = [this] { chat.IdTCPClient1Connected(); };
  }
  ~RelayedLines() override {
    chat.StopReaders();
    server.SetActive(false);
    relay.Deliver();
  }

  // Keeps the relay's view and the client's queue going until the client's
  // view holds text.
  bool Shown(const std::string& text) {
    const auto deadline = Clock::now() + 5s;
    auto has = [&] {
      for (const std::string& shown : view.texts) {
        if (shown == text) return true;
      }
      return false;
    };
    while (Clock::now() < deadline) {
      relay.Deliver();
      if (queue.WaitWhileRunning(has, 20ms)) return true;
    }
    return false;
  }

  // Declared so that the client goes before the relay, and both before the
  // views and the queue they use.
  SyncQueue queue;
  RecordingView view;
  IgnoringRelayView relayView;
  TIdTCPServer server;
  Relay relay{server, relayView, [] {}};
  TIdTCPClient client;
  ChatClient chat{client, view, queue};
};

TEST_F(RelayedLines, ARawClientsLongestPostsReachTheClientWholeAndNobodyIsDropped) {
  constexpr std::size_t kField = TIdTCPConnection::kDefaultMaxLineLength;
  struct Row {
    const char* what;
    std::string name;
    std::string post;
  };
  const Row rows[] = {
      // The relay sends 16,387 bytes, over the connection's own limit.
      {"a post of 16,382 bytes", "carol", std::string(kField - 2, 'x')},
      // The longest that a relay line ended with CR LF can be; the join
      // notice is over the connection's limit too.
      {"a name and a post of 16,383 bytes each", std::string(kField - 1, 'n'),
       std::string(kField - 1, 'x')},
  };
  chat.Connect();
  ASSERT_TRUE(Shown(std::string(conv::Welcome)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RawPeer raw = RawPeer::Connect(server.Bindings[0].Port);
    ASSERT_EQ(raw.ReadLine(), std::string(conv::Greeting) + "\r\n");
    raw.Send(row.name + "\r\n");
    ASSERT_TRUE(Shown("System: " + row.name + std::string(conv::JoinSuffix)));
    raw.Send(row.post + "\r\n");
    const std::string relayed = row.name + ": " + row.post;
    EXPECT_TRUE(Shown(relayed));
    // The raw poster gets its own line as every client does.
    for (std::string line; (line = raw.ReadLine()) != relayed + "\r\n";) ASSERT_FALSE(line.empty());
    raw.Close();
    EXPECT_TRUE(Shown("System: " + row.name + std::string(conv::LeaveSuffix)));
  }
  EXPECT_TRUE(view.lost.empty());
  EXPECT_TRUE(client.Connected());
}

}  // namespace
}  // namespace nb::test
