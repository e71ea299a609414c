// natterbox-relay as a process, talked to by a real third-party line client
// (OpenBSD netcat from Debian's packages).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "RelayChild.h"
#include "WebSocketPeer.h"
#include "support/ChildProcess.h"
#include "support/LoopbackListener.h"

namespace nb::test {
namespace {

TEST(RelayProcess, ChatsWithNetcatAndShowsTheConversationOnStandardOutput) {
  ChildProcess relay({kRelay, "--port", "0", "--no-announce"});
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

  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(), 0);
  // The leave notice of a stop is shown, and reaches no client. It follows
  // the decoded message at once, without an empty line between.
  EXPECT_EQ(relay.ReadAllOutput(), "System: bob has left the Gabworks.\r\n");
  nc.CloseInput();  // netcat ends once both directions have ended
  EXPECT_EQ(nc.ReadAllOutput(), "");
  EXPECT_EQ(nc.Wait(), 0);
}

TEST(RelayProcess, SigintStopsItToo) {
  ChildProcess relay({kRelay, "--port=0", "--no-announce"});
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
      {{"--bogus"}, 2},      {{"--port"}, 2},
      {{"--port", "x"}, 2},  {{"--port", "70000"}, 2},
      {{"--port", "-1"}, 2}, {{"--keepalive-idle", "0"}, 2},
      {{"--bind"}, 2},       {{"--stall-timeout", "0"}, 2},
      {{"--web"}, 2},        {{"--web", "70000"}, 2},
      {{"--web-origin"}, 2}, {{"--help"}, 0},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{kRelay};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(::testing::PrintToString(row.args));
    ChildProcess relay(argv);
    const std::string usage =
        "usage: natterbox-relay [--port N] [--bind ADDRESS] [--stall-timeout S] "
        "[--keepalive-idle S] [--keepalive-interval S] [--keepalive-count N] [--web PORT] "
        "[--web-origin ORIGIN]... [--web-host NAME]... [--no-announce] [--version]\n";
    if (row.exitCode == 0) {
      EXPECT_EQ(relay.ReadOutputLine(), usage);
    } else {
      EXPECT_EQ(relay.ReadErrorLine(), usage);
    }
    EXPECT_EQ(relay.Wait(), row.exitCode);
  }
}

// Each keep-alive option may be up to what the system takes, but the limit
// on unacknowledged data that they make together (idle + interval * count
// seconds) must fit the socket's option, an int of milliseconds.
TEST(RelayProcess, KeepAliveOptionsThatAddUpTooFarAreRefused) {
  struct Row {
    std::string idle, interval, count;
    std::string refusal;  // empty: the relay starts
  };
  const std::string most = "; the most is 2147483\n";
  const std::string addUp = "natterbox-relay: the keep-alive options add up to ";
  const std::string parts = " seconds (idle + interval * count)";
  const Row rows[] = {
      {"17628", "32767", "65", ""},  // 2147483 s, the longest that fits
      {"17629", "32767", "65", addUp + "2147484" + parts + most},
      {"32767", "32767", "66", addUp + "2195389" + parts + most},
      {"32767", "32767", "127", addUp + "4194176" + parts + most},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.idle + " + " + row.interval + " * " + row.count);
    ChildProcess relay({kRelay, "--port", "0", "--no-announce", "--keepalive-idle", row.idle,
                        "--keepalive-interval=" + row.interval, "--keepalive-count", row.count});
    if (row.refusal.empty()) {
      ASSERT_GT(StartRelay(relay), 0);
      relay.Signal(SIGTERM);
      EXPECT_EQ(relay.Wait(), 0);
    } else {
      EXPECT_EQ(relay.ReadErrorLine(), row.refusal);
      EXPECT_EQ(relay.Wait(), 2);
    }
  }
}

TEST(RelayProcess, VersionIsTheProjectsVersion) {
  ChildProcess relay({kRelay, "--version"});
  EXPECT_EQ(relay.ReadOutputLine(), std::string("natterbox-relay ") + NB_VERSION + "\n");
  EXPECT_EQ(relay.Wait(), 0);
}

// True if a connect to address:port gets through.
bool Reachable(const char* address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return connected;
}

TEST(RelayProcess, BindListensOnThatAddressOnly) {
  // Without --no-announce: a relay on loopback is never announced, and says so.
  ChildProcess relay({kRelay, "--port", "0", "--bind", "127.0.0.1"});
  const int port = StartRelay(relay);
  ASSERT_GT(port, 0);
  EXPECT_EQ(relay.ReadErrorLine(),
            "natterbox-relay: not announced on the network: it listens on 127.0.0.1, which no "
            "other machine reaches\n");
  EXPECT_TRUE(Reachable("127.0.0.1", port));
  // Another address of this machine, on the loopback interface as well.
  EXPECT_FALSE(Reachable("127.0.0.2", port));
  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(), 0);
}

TEST(RelayProcess, BadBindAddressesSayWhyAndExitWithTwo) {
  struct Row {
    std::string address;
    std::string message;
  };
  const std::string notOne = "\" is not one\n";
  const std::string takes =
      "natterbox-relay: --bind takes an IPv4 address of this machine, such as 192.168.1.10; \"";
  const Row rows[] = {
      {"", takes + notOne},
      {"localhost", takes + "localhost" + notOne},
      {"1.2.3", takes + "1.2.3" + notOne},
      {"256.1.1.1", takes + "256.1.1.1" + notOne},
      {"::1", takes + "::1" + notOne},
      {"127.0.0.1 ", takes + "127.0.0.1 " + notOne},
      // Well formed, but no interface here has it (a documentation address).
      {"192.0.2.1", "natterbox-relay: 192.0.2.1 is not an address of this machine\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.address + "\"");
    ChildProcess relay({kRelay, "--port", "0", "--bind=" + row.address});
    EXPECT_EQ(relay.ReadErrorLine(), row.message);
    EXPECT_EQ(relay.Wait(), 2);
  }
}

// The web port: its line right after the chat port's, on the same address,
// and a browser that logs in is in the chat with a netcat client.
TEST(RelayProcess, WebPortServesThePageAndTakesBrowsersIntoTheChat) {
  ChildProcess relay({kRelay, "--port", "0", "--no-announce", "--web", "0", "--bind", "127.0.0.1"});
  const int port = StartRelay(relay);
  ASSERT_GT(port, 0);
  const std::string webLine = relay.ReadErrorLine();
  ASSERT_TRUE(webLine.starts_with("Web page on port ")) << webLine;
  const int webPort = std::stoi(webLine.substr(17));
  ASSERT_GT(webPort, 0);
  EXPECT_NE(webPort, port);
  EXPECT_FALSE(Reachable("127.0.0.2", webPort));

  RawPeer page = RawPeer::Connect(webPort);
  page.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(page.ReadLine(), "HTTP/1.1 200 OK\r\n");

  ChildProcess nc({"nc", "127.0.0.1", std::to_string(port)});
  EXPECT_EQ(nc.ReadOutputLine(), "Natterbx connection established...\r\n");
  nc.Write("bob\r\n");
  EXPECT_EQ(nc.ReadOutputLine(), "System: bob has just logged in.\r\n");
  EXPECT_EQ(nc.ReadOutputLine(), "Welcome to the Natterbox.\r\n");
  WebSocketPeer web = WebSocketPeer::Login(webPort, "web");
  EXPECT_EQ(nc.ReadOutputLine(), "System: web has just logged in.\r\n");
  web.SendText("hello from a browser");
  EXPECT_EQ(web.ReadLine(), "web: hello from a browser\r\n");
  EXPECT_EQ(nc.ReadOutputLine(), "web: hello from a browser\r\n");
  EXPECT_EQ(relay.ReadOutputLine(), "System: bob has just logged in.\r\n");
  EXPECT_EQ(relay.ReadOutputLine(), "System: web has just logged in.\r\n");
  EXPECT_EQ(relay.ReadOutputLine(), "web: hello from a browser\r\n");

  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(), 0);
  nc.CloseInput();
  nc.Wait();
}

}  // namespace
}  // namespace nb::test
