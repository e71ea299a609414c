// The conversation with real socket clients on loopback: greeting, login,
// relay, notices, and what the relay's view and user list show meanwhile.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RelayHarness.h"
#include "support/WaitFor.h"

namespace nb::test {
namespace {

using Lines = std::vector<std::string>;

TEST(Conversation, LoginGreetsNotifiesEveryoneThenWelcomes) {
  RelayHarness relay;
  RawPeer bob = relay.Login("bob");

  RawPeer pc1 = RawPeer::Connect(relay.Port());
  EXPECT_EQ(pc1.ReadLine(), "Natterbx connection established...\r\n");
  EXPECT_TRUE(WaitFor([&] {  // the greeting goes out before the registry takes it in
    relay.Pump();
    return relay.view.users == Lines{"bob", "Logging In"};
  }));
  pc1.Send("pc1\r\n");
  EXPECT_EQ(pc1.ReadLine(), "System: pc1 has just logged in.\r\n");
  EXPECT_EQ(pc1.ReadLine(), "Welcome to the Natterbox.\r\n");
  EXPECT_EQ(bob.ReadLine(), "System: pc1 has just logged in.\r\n");

  relay.Pump();  // the view's changes were queued before the notice went out
  EXPECT_EQ(relay.view.users, (Lines{"bob", "pc1"}));
  EXPECT_EQ(relay.relay.ClientNames(), (Lines{"bob", "pc1"}));
  EXPECT_EQ(relay.view.entries,
            (Lines{"System: bob has just logged in.", "System: pc1 has just logged in."}));
}

TEST(Conversation, MessagesGoToEveryoneTheSenderIncluded) {
  struct Row {
    std::string sent;   // the client's line, without CR LF
    std::string entry;  // what the relay's view gets
    std::string wire;   // what every client receives
  };
  const Row rows[] = {
      {"hello", "alice: hello", "alice: hello\r\n"},
      {" ", "alice:  ", "alice: \r\n"},  // the view keeps the blank, the line is trimmed
      {"  hi  ", "alice:   hi  ", "alice: hi\r\n"},
      // A comma list is decoded; the view drops the line breaks after its
      // last item, which would show as empty rows, and keeps its blanks.
      {"a,b", "alice: a\r\nb", "alice: a\r\nb\r\n"},
      {"name: hello, world", "alice: name:\r\nhello\r\nworld",
       "alice: name:\r\nhello\r\nworld\r\n"},
      {"\"  x \",y,,", "alice:   x \r\ny", "alice: x \r\ny\r\n"},
      {"\"hello world\"", "alice: \"hello world\"", "alice: \"hello world\"\r\n"},
      {"\"\"", "alice: \"\"", "alice: \"\"\r\n"},  // an input of one line break
      {std::string("\x80\xff\x01x", 4), std::string("alice: \x80\xff\x01x", 11),
       std::string("alice: \x80\xff\x01x\r\n", 13)},
  };
  RelayHarness relay;
  RawPeer alice = relay.Login("alice");
  RawPeer bob = relay.Login("bob");
  EXPECT_EQ(alice.ReadLine(), "System: bob has just logged in.\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.sent));
    alice.Send(row.sent + "\r\n");
    EXPECT_EQ(alice.ReadBytes(row.wire.size()), row.wire);
    EXPECT_EQ(bob.ReadBytes(row.wire.size()), row.wire);
    EXPECT_TRUE(relay.WaitForEntry(row.entry));
  }
  // An empty line shows nothing and sends nothing: the next line comes first.
  const std::size_t shown = relay.view.entries.size();
  alice.Send("\r\nafter\r\n");
  EXPECT_EQ(bob.ReadLine(), "alice: after\r\n");
  relay.Pump();
  EXPECT_EQ(relay.view.entries.size(), shown + 1);
}

TEST(Conversation, LoginLineLoggingInIsTakenAgain) {
  RelayHarness relay;
  RawPeer client = RawPeer::Connect(relay.Port());
  client.ReadLine();
  client.Send("Logging In\r\ncarol\r\nhi\r\n");
  EXPECT_EQ(client.ReadLine(), "System: Logging In has just logged in.\r\n");
  EXPECT_EQ(client.ReadLine(), "Welcome to the Natterbox.\r\n");
  EXPECT_EQ(client.ReadLine(), "System: carol has just logged in.\r\n");
  EXPECT_EQ(client.ReadLine(), "Welcome to the Natterbox.\r\n");
  EXPECT_EQ(client.ReadLine(), "carol: hi\r\n");
}

TEST(Conversation, EmptyLoginNameIsANameLikeAnyOther) {
  RelayHarness relay;
  RawPeer watcher = relay.Login("watcher");
  RawPeer client = RawPeer::Connect(relay.Port());
  client.ReadLine();
  client.Send("\r\n");
  EXPECT_EQ(watcher.ReadLine(), "System: has just logged in.\r\n");
  EXPECT_TRUE(relay.WaitForEntry("System:  has just logged in."));
  relay.Pump();
  EXPECT_EQ(relay.view.users, (Lines{"watcher", ""}));
}

TEST(Conversation, PartialFirstLineThenCloseLogsInAndLeavesUnderTheEmptyName) {
  RelayHarness relay;
  RawPeer watcher = relay.Login("watcher");
  RawPeer client = RawPeer::Connect(relay.Port());
  client.ReadLine();
  client.Send("ali");
  client.Close();
  EXPECT_EQ(watcher.ReadLine(), "System: has just logged in.\r\n");
  EXPECT_EQ(watcher.ReadLine(), "System: has left the Gabworks.\r\n");
  EXPECT_TRUE(relay.WaitForEntry("System:  has left the Gabworks."));
  EXPECT_TRUE(WaitFor([&] {
    relay.Pump();
    return relay.view.users == Lines{"watcher"};
  }));
}

TEST(Conversation, LeavingBeforeLoginIsAnnouncedAsLoggingIn) {
  RelayHarness relay;
  RawPeer watcher = relay.Login("watcher");
  RawPeer client = RawPeer::Connect(relay.Port());
  client.ReadLine();
  client.Close();
  EXPECT_EQ(watcher.ReadLine(), "System: Logging In has left the Gabworks.\r\n");
  EXPECT_TRUE(relay.WaitForEntry("System: Logging In has left the Gabworks."));
  EXPECT_EQ(relay.relay.ClientNames(), (Lines{"watcher"}));
}

TEST(Conversation, OverlongLineEndsOnlyThatClient) {
  RelayHarness relay;
  RawPeer alice = relay.Login("alice");
  RawPeer bob = relay.Login("bob");
  alice.ReadLine();  // bob's join notice
  bob.Send(std::string(16385, 'x'));
  EXPECT_TRUE(bob.WaitClosed());
  EXPECT_EQ(alice.ReadLine(), "System: bob has left the Gabworks.\r\n");
  alice.Send("still here\r\n");
  EXPECT_EQ(alice.ReadLine(), "alice: still here\r\n");
}

TEST(Conversation, ConcurrentPostsReachEveryoneInTheSameOrder) {
  constexpr int kPerSender = 300;
  RelayHarness relay;
  std::vector<RawPeer> clients;
  for (const char* name : {"a", "b", "c"}) clients.push_back(relay.Login(name));
  clients[0].ReadLine();  // b's and c's join notices
  clients[0].ReadLine();
  clients[1].ReadLine();

  auto post = [&](RawPeer& client, const std::string& tag) {
    std::string burst;
    for (int i = 0; i < kPerSender; ++i) burst += tag + std::to_string(i) + "\r\n";
    client.Send(burst);
  };
  std::thread first([&] { post(clients[0], "x"); });
  std::thread second([&] { post(clients[1], "y"); });
  std::vector<Lines> received(clients.size());
  for (std::size_t c = 0; c < clients.size(); ++c) {
    for (int i = 0; i < 2 * kPerSender; ++i) received[c].push_back(clients[c].ReadLine());
  }
  first.join();
  second.join();
  EXPECT_EQ(received[0], received[1]);
  EXPECT_EQ(received[0], received[2]);
  EXPECT_EQ(received[0].back().empty(), false);
}

}  // namespace
}  // namespace nb::test
