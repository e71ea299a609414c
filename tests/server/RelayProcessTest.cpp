// natterbox-relay as a process, talked to by a real third-party line client
// (OpenBSD netcat from Debian's packages).

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "RelayChild.h"
#include "support/ChildProcess.h"
#include "support/LoopbackListener.h"

namespace nb::test {
namespace {

TEST(RelayProcess, ChatsWithNetcatAndShowsTheConversationOnStandardOutput) {
  ChildProcess relay({kRelay, "--port", "0"});
  const int port = StartRelay(relay);
  ASSERT_GT(port, 0);

  ChildProcess nc({"nc", "127.0.0.1", std::to_string(port)});
  EXPECT_EQ(nc.ReadOutputLine(), "Natterbx connection established...\r\n");
  nc.Write("bob\r\n");
  EXPECT_EQ(nc.ReadOutputLine(), "System: bob has just logged in.\r\n");
  EXPECT_EQ(nc.ReadOutputLine(), "Welcome to the Natterbox.\r\n");
  nc.Write("hi, there\r\n");
  EXPECT_EQ(nc.ReadOutputLine(), "bob: hi\r\n");
  EXPECT_EQ(nc.ReadOutputLine(), "there\r\n");

  EXPECT_EQ(relay.ReadOutputLine(), "System: bob has just logged in.\r\n");
  EXPECT_EQ(relay.ReadOutputLine(), "bob: hi\r\n");
  EXPECT_EQ(relay.ReadOutputLine(), "there\r\n");
  EXPECT_EQ(relay.ReadOutputLine(), "\r\n");  // a decoded text ends with a line break

  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(), 0);
  // The leave notice of a stop is shown, and reaches no client.
  EXPECT_EQ(relay.ReadAllOutput(), "System: bob has left the Gabworks.\r\n");
  nc.CloseInput();  // netcat ends once both directions have ended
  EXPECT_EQ(nc.ReadAllOutput(), "");
  EXPECT_EQ(nc.Wait(), 0);
}

TEST(RelayProcess, SigintStopsItToo) {
  ChildProcess relay({kRelay, "--port=0"});
  ASSERT_GT(StartRelay(relay), 0);
  relay.Signal(SIGINT);
  EXPECT_EQ(relay.Wait(), 0);
}

TEST(RelayProcess, TakenPortExitsWithTheMessage) {
  LoopbackListener other;
  ChildProcess relay({kRelay, "--port", std::to_string(other.Port())});
  EXPECT_EQ(relay.ReadErrorLine(), "Could not bind socket. Address and port are already in use.\n");
  EXPECT_EQ(relay.Wait(), 1);
}

TEST(RelayProcess, CommandLine) {
  struct Row {
    std::vector<std::string> args;
    int exitCode;
  };
  const Row rows[] = {
      {{"--bogus"}, 2},         {{"--port"}, 2},       {{"--port", "x"}, 2},
      {{"--port", "70000"}, 2}, {{"--port", "-1"}, 2}, {{"--keepalive-idle", "0"}, 2},
      {{"--help"}, 0},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{kRelay};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(::testing::PrintToString(row.args));
    ChildProcess relay(argv);
    const std::string usage =
        "usage: natterbox-relay [--port N] [--keepalive-idle S] [--keepalive-interval S] "
        "[--keepalive-count N]\n";
    if (row.exitCode == 0) {
      EXPECT_EQ(relay.ReadOutputLine(), usage);
    } else {
      EXPECT_EQ(relay.ReadErrorLine(), usage);
    }
    EXPECT_EQ(relay.Wait(), row.exitCode);
  }
}

}  // namespace
}  // namespace nb::test
