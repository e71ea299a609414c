// The server component: its peers' lifecycle, its failures and its stop.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Errors.h"
#include "protocol/InjectedFailures.h"
#include "protocol/ReportThrottle.h"
#include "protocol/TIdTCPServer.h"
#include "support/ErrorReports.h"
#include "support/LoopbackListener.h"
#include "support/WaitFor.h"

namespace nb::test {

// Beside ErrorReport, where the comparisons of its vectors look for them.
static bool operator==(const ErrorReport& a, const ErrorReport& b) {
  return a.where == b.where && a.what == b.what;
}
static std::ostream& operator<<(std::ostream& out, const ErrorReport& report) {
  return out << "{" << report.where << ": " << report.what << "}";
}

}  // namespace nb::test

namespace nb {
namespace {

using test::CapturedErrorReports;
using test::ErrorReport;
using test::RawPeer;
using test::WaitFor;
using Reports = std::vector<ErrorReport>;

// Records the events in the order the peers report them.
class EventLog {
 public:
  void Add(std::string event) {
    std::scoped_lock lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> Events() {
    std::scoped_lock lock(mutex_);
    return events_;
  }
  std::size_t Count(const std::string& event) {
    std::scoped_lock lock(mutex_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

struct Marker : TObject {
  explicit Marker(std::atomic<int>& freed) : freed_(freed) {}
  ~Marker() override { ++freed_; }
  std::atomic<int>& freed_;
};

class TIdTCPServerTest : public ::testing::Test {
 protected:
  void Listen() {
    server.Bindings.Clear();
    server.Bindings.Add().IP = "127.0.0.1";
    server.SetActive(true);
    port = server.Bindings[0].Port;
  }
  std::size_t PeerCount() { return server.Threads.Count(); }

  // An echo server that logs its events.
  void UseEcho() {
    server.OnConnect = [this](TIdPeerThread& peer) {
      TIdThreadList::Locked list(server.Threads);
      bool listed = std::find(list.begin(), list.end(), &peer) != list.end();
      log.Add(listed ? "connect (listed)" : "connect (not listed)");
      peer.Data = std::make_unique<Marker>(freed);
    };
    server.OnExecute = [this](TIdPeerThread& peer) {
      std::string line = peer.Connection().ReadLn();
      log.Add("line " + line);
      peer.Connection().WriteLn("echo " + line);
      if (line == "stop") peer.Stop();
      if (line == "throw") throw std::runtime_error("handler failure");
    };
    server.OnDisconnect = [this](TIdPeerThread&) { log.Add("disconnect"); };
  }

  EventLog log;
  std::atomic<int> freed{0};
  int port = 0;
  TIdTCPServer server;  // last, so its peers end before what they use goes
};

TEST_F(TIdTCPServerTest, PeerLifecycle) {
  UseEcho();
  Listen();
  ASSERT_NE(port, 0);
  {
    RawPeer client = RawPeer::Connect(port);
    client.Send("hi\r\n");
    EXPECT_EQ(client.ReadLine(), "echo hi\r\n");
    client.Close();
    ASSERT_TRUE(WaitFor([&] { return log.Count("disconnect") == 1; }));
  }
  ASSERT_TRUE(WaitFor([&] { return PeerCount() == 0; }));
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"connect (listed)", "line hi", "disconnect"}));
  EXPECT_EQ(freed, 1);  // the object left in Data
}

// Threads of this process, as the kernel counts them.
std::size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(TIdTCPServerTest, EndedPeersAreJoinedWithoutWaitingForTheNextConnection) {
  UseEcho();
  Listen();
  const std::size_t idle = ThreadCount();
  {
    std::vector<RawPeer> clients;
    for (int i = 0; i < 20; ++i) clients.push_back(RawPeer::Connect(port));
    ASSERT_TRUE(WaitFor([&] { return PeerCount() == clients.size(); }));
    EXPECT_GE(ThreadCount(), idle + clients.size());
  }
  // Nobody connects any more: the listening thread must join them anyway.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= idle; }, std::chrono::seconds(3)))
      << ThreadCount() << " threads, " << idle << " before";
}

TEST_F(TIdTCPServerTest, StopMarkOrHandlerFailureEndsThePeerWithItsDisconnect) {
  UseEcho();
  Listen();
  CapturedErrorReports reports;
  for (const char* line : {"stop", "throw"}) {
    RawPeer client = RawPeer::Connect(port);
    client.Send(std::string(line) + "\n");
    EXPECT_TRUE(client.WaitClosed()) << line;
  }
  ASSERT_TRUE(WaitFor([&] { return log.Count("disconnect") == 2 && PeerCount() == 0; }));
  // The stop mark is an ordinary end; the handler's failure is a bug to tell of.
  EXPECT_EQ(reports.Reports(), (Reports{{"peer thread (OnExecute)", "handler failure"}}));
}

TEST_F(TIdTCPServerTest, OverlongLineEndsOnlyThatPeer) {
  UseEcho();
  Listen();
  RawPeer good = RawPeer::Connect(port);
  RawPeer bad = RawPeer::Connect(port);
  bad.Send(std::string(16385, 'x'));
  EXPECT_TRUE(bad.WaitClosed());
  good.Send("still here\n");
  EXPECT_EQ(good.ReadLine(), "echo still here\r\n");
}

TEST_F(TIdTCPServerTest, FailedConnectSkipsDisconnectAndReportsAllButTheConnectionsEnd) {
  // A closed connection while greeting is an ordinary end; any other failure
  // is a bug in the handler.
  struct Case {
    const char* name;
    std::function<void()> fail;
    Reports reported;
  };
  const Case cases[] = {
      {"handler bug",
       [] { throw std::runtime_error("greeting failed"); },
       {{"peer thread (OnConnect)", "greeting failed"}}},
      {"connection gone", [] { throw ConnectionClosedError(); }, {}},
  };
  std::atomic<const Case*> current{nullptr};
  server.OnConnect = [&current](TIdPeerThread&) { current.load()->fail(); };
  server.OnDisconnect = [this](TIdPeerThread&) { log.Add("disconnect"); };
  Listen();
  for (const Case& c : cases) {
    current = &c;
    CapturedErrorReports reports;
    RawPeer client = RawPeer::Connect(port);
    EXPECT_TRUE(client.WaitClosed()) << c.name;
    ASSERT_TRUE(WaitFor([&] { return PeerCount() == 0; })) << c.name;
    EXPECT_EQ(reports.Reports(), c.reported) << c.name;
  }
  EXPECT_EQ(log.Count("disconnect"), 0u);
}

TEST_F(TIdTCPServerTest, TakenPortFailsAndStaysInactive) {
  test::LoopbackListener other;
  server.Bindings.Add().Port = other.Port();
  try {
    server.SetActive(true);
    FAIL() << "bound a taken port";
  } catch (const BindError& e) {
    EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(server.Active());
}

TEST_F(TIdTCPServerTest, StopClosesPeersBlockedInReadsThenStartsAgainOnTheSamePort) {
  UseEcho();
  Listen();
  std::vector<RawPeer> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(RawPeer::Connect(port));
    clients.back().Send("ping\n");
    EXPECT_EQ(clients.back().ReadLine(), "echo ping\r\n");
  }
  server.SetActive(false);
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(log.Count("disconnect"), 3u);
  EXPECT_EQ(PeerCount(), 0u);
  for (RawPeer& client : clients) EXPECT_TRUE(client.WaitClosed());

  // The old connections sit in TIME_WAIT on the server's side now.
  server.Bindings[0].Port = port;
  server.SetActive(true);
  RawPeer again = RawPeer::Connect(port);
  again.Send("back\n");
  EXPECT_EQ(again.ReadLine(), "echo back\r\n");
  server.SetActive(false);
}

TEST_F(TIdTCPServerTest, StopRunsTheWaitHookSoPeersWaitingOnTheStopperCanEnd) {
  // A disconnect handler that needs the stopping thread, as a window update
  // would need the UI thread.
  std::atomic<bool> served{false};
  server.OnExecute = [](TIdPeerThread& peer) { peer.Connection().ReadLn(); };
  server.OnDisconnect = [&](TIdPeerThread&) {
    while (!served) std::this_thread::yield();
  };
  server.OnStopWaiting = [&] { served = true; };
  Listen();
  RawPeer client = RawPeer::Connect(port);
  ASSERT_TRUE(WaitFor([&] { return PeerCount() == 1; }));
  server.SetActive(false);
  EXPECT_TRUE(served);
  EXPECT_EQ(PeerCount(), 0u);
}

// A handler that does not return until released, as one stuck on a lock
// would.
class StuckPeer {
 public:
  explicit StuckPeer(TIdTCPServer& server) {
    server.OnExecute = [this](TIdPeerThread&) {
      entered_ = true;
      while (!released_) std::this_thread::yield();
    };
  }
  bool WaitEntered() {
    return WaitFor([&] { return entered_.load(); });
  }
  void Release() { released_ = true; }

 private:
  std::atomic<bool> entered_{false};
  std::atomic<bool> released_{false};
};

constexpr std::chrono::milliseconds kShortStopWait{100};

TEST_F(TIdTCPServerTest, StuckPeerMakesTheStopTimeOutAndTheServerStayActive) {
  StuckPeer stuck(server);
  server.StopWait = kShortStopWait;
  Listen();
  RawPeer client = RawPeer::Connect(port);
  ASSERT_TRUE(stuck.WaitEntered());
  const auto before = std::chrono::steady_clock::now();
  try {
    server.SetActive(false);
    FAIL() << "the stop did not wait for the stuck peer";
  } catch (const TerminateThreadTimeoutError& e) {
    EXPECT_STREQ(e.what(), "Terminate Thread Timeout");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - before, kShortStopWait);
  EXPECT_TRUE(server.Active());
  stuck.Release();
  server.SetActive(false);
  EXPECT_FALSE(server.Active());
}

TEST_F(TIdTCPServerTest, StopAndWaitStopsAgainUntilThePeersHaveEnded) {
  StuckPeer stuck(server);
  server.StopWait = kShortStopWait;
  Listen();
  RawPeer client = RawPeer::Connect(port);
  ASSERT_TRUE(stuck.WaitEntered());
  std::vector<std::string> timeouts;
  server.StopAndWait([&](const NetError& e) {
    timeouts.push_back(e.what());
    if (timeouts.size() == 2) stuck.Release();
  });
  EXPECT_EQ(timeouts,
            (std::vector<std::string>{"Terminate Thread Timeout", "Terminate Thread Timeout"}));
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(PeerCount(), 0u);
}

TEST_F(TIdTCPServerTest, DestructorReportsAStuckPeerOnceAndWaitsForIt) {
  auto doomed = std::make_unique<TIdTCPServer>();
  StuckPeer stuck(*doomed);
  doomed->StopWait = std::chrono::milliseconds(20);
  std::atomic<int> hookRuns{0};
  doomed->OnStopWaiting = [&] { ++hookRuns; };
  doomed->Bindings.Add().IP = "127.0.0.1";
  doomed->SetActive(true);
  RawPeer client = RawPeer::Connect(doomed->Bindings[0].Port);
  ASSERT_TRUE(stuck.WaitEntered());

  CapturedErrorReports reports;
  std::atomic<bool> gone{false};
  std::thread destroyer([&] {
    doomed.reset();
    gone = true;
  });
  EXPECT_TRUE(reports.WaitForCount(1));
  // Many rounds of the stop's wait go by (the hook runs about every 10 ms):
  // the server is still there, and has said so once.
  EXPECT_TRUE(WaitFor([&] { return hookRuns >= 30; }));
  EXPECT_FALSE(gone);
  stuck.Release();
  destroyer.join();
  EXPECT_TRUE(gone);
  EXPECT_EQ(reports.Reports(),
            (Reports{{"server destructor (peers still running)", "Terminate Thread Timeout"}}));
}

TEST_F(TIdTCPServerTest, APeerOfAQuickRestartKeepsItsConnection) {
  // Each greeting is more than both sockets hold, so the sender still has
  // the old peer when the stop comes and the new one when it starts.
  const std::string greeting(256 * 1024, 'g');
  server.PeerSendBuffer = 16 * 1024;
  server.OnConnect = [&greeting](TIdPeerThread& peer) { peer.Connection().WriteLn(greeting); };
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Listen();
    RawPeer old = RawPeer::Connect(port, 16 * 1024);
    ASSERT_TRUE(WaitFor([&] { return PeerCount() == 1; }, std::chrono::seconds(5)));
    server.SetActive(false);
    server.SetActive(true);
    RawPeer fresh = RawPeer::Connect(server.Bindings[0].Port, 16 * 1024);
    EXPECT_EQ(fresh.ReadBytes(greeting.size() + 2), greeting + "\r\n");
    EXPECT_FALSE(fresh.WaitClosed(std::chrono::milliseconds(100)));
    EXPECT_EQ(PeerCount(), 1u);
    server.SetActive(false);
  }
}

TEST_F(TIdTCPServerTest, APeerTheSenderCannotWatchIsResetAndItsDisconnectRuns) {
  UseEcho();
  server.PeerSendBuffer = 16 * 1024;
  Listen();
  RawPeer client = RawPeer::Connect(port, 16 * 1024);
  client.Send("ping\n");
  ASSERT_EQ(client.ReadLine(), "echo ping\r\n");
  test::InjectedFailures failures(1, 0);
  // Echoes of more than the sockets hold, which the client does not read.
  const std::string line(8000, 'x');
  try {
    for (int i = 0; i < 40; ++i) client.Send(line + "\n");
  } catch (const std::runtime_error&) {
    // The reset may come while the client still sends.
  }
  EXPECT_TRUE(WaitFor([&] { return log.Count("disconnect") == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(test::InjectedFailures::EpollAddsLeft(), 0);
  EXPECT_TRUE(client.WaitClosed());
}

TEST_F(TIdTCPServerTest, FailedPeerStartsAreToldAtMostOnceASecondWithHowManyWereNot) {
  // Each refused connection would otherwise be a line of its own, as fast
  // as clients connect.
  CapturedErrorReports reports;
  Listen();
  constexpr int kRefused = 30;
  const std::string where = "listening thread (starting a peer)";
  const std::string what = ThreadCreationError(EAGAIN).what();
  // Every refusal is told, in a line of its own or in a count.
  auto told = [&] {
    std::size_t n = 0;
    for (const ErrorReport& report : reports.Reports()) {
      ++n;
      const auto count = report.what.find(" (and ");
      if (count != std::string::npos) n += std::stoul(report.what.substr(count + 6));
    }
    return n;
  };
  const auto start = std::chrono::steady_clock::now();
  test::InjectedFailures failures(0, kRefused);
  for (int i = 0; i < kRefused; ++i) {
    RawPeer client = RawPeer::Connect(port);
    EXPECT_TRUE(client.WaitClosed());
  }
  ASSERT_TRUE(WaitFor([&] { return told() == kRefused; }, std::chrono::seconds(10)));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const Reports got = reports.Reports();
  ASSERT_GE(got.size(), 2u);
  EXPECT_LE(got.size(), static_cast<std::size_t>(seconds.count()) + 1);
  EXPECT_EQ(got[0], (ErrorReport{where, what}));
  // Later lines tell one refusal and those held back since the line before.
  for (std::size_t i = 1; i < got.size(); ++i) {
    EXPECT_EQ(got[i].where, where);
    const bool counted =
        got[i].what.starts_with(what + " (and ") && got[i].what.ends_with(" more like it)");
    EXPECT_TRUE(got[i].what == what || counted) << got[i].what;
  }
  EXPECT_EQ(test::InjectedFailures::ThreadStartsLeft(), 0);
}

}  // namespace
}  // namespace nb
