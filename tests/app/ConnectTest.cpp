// A connect to a host that never answers: the window goes on working while
// it waits, the attempt fails with the timeout failure once its bound has
// passed, and closing the window ends the attempt and the program at once.

#include <gtest/gtest.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "WindowFixture.h"
#include "client/SyncQueue.h"
#include "support/ChildProcess.h"
#include "support/RawPeer.h"
#include "support/SilentHost.h"

namespace nb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString kTimedOut = "Socket Error # 10060\r\nConnection timed out.";

using Connecting = WindowFixture;

TEST_F(Connecting, AHostThatNeverAnswersFailsWithTheTimeoutOnceTheBoundHasPassed) {
  SilentHost silent;
  window->ConnectTimeout = std::chrono::milliseconds(500);
  const auto start = Clock::now();
  Press(window->BtnClient, OkAt("127.0.0.1", QString::number(silent.Port())));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 10s);
  // As every failed connect: the box, the button up, nothing running.
  EXPECT_EQ(script.errors, QStringList{kTimedOut});
  EXPECT_FALSE(window->BtnClient->Down());
  EXPECT_FALSE(window->IdTCPClient1.Connected());
  EXPECT_FALSE(ListShown());
  EXPECT_TRUE(window->BtnServer->isEnabled() && window->BtnClient->isEnabled() &&
              window->BtnPost->isEnabled());
}

// A connect under way says so, where and how to give it up, with a busy
// cursor; Esc or a second press of Client gives it up at once, raises the
// button and says so, and the next press tries again.
TEST_F(Connecting, EscOrClientGivesTheAttemptUpAtOnce) {
  SilentHost silent;
  const QString port = QString::number(silent.Port());
  window->ConnectTimeout = std::chrono::seconds(60);
  struct Row {
    const char* name;
    std::function<void(TFrmNBMain&)> giveUp;
  };
  const Row rows[] = {
      {"Esc in the input", [](TFrmNBMain& w) { QTest::keyClick(w.MsgInput, Qt::Key_Escape); }},
      {"Esc in the view", [](TFrmNBMain& w) { QTest::keyClick(w.MsgView, Qt::Key_Escape); }},
      {"Client", [](TFrmNBMain& w) { QTest::mouseClick(w.BtnClient, Qt::LeftButton); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool said = false;
    bool busy = false;
    QTimer giveUp;
    giveUp.callOnTimeout([&] {
      if (!window->Connecting()) return;
      giveUp.stop();
      // Keys reach a window's shortcuts only while it is the active one,
      // which the dialog that has just closed may still be.
      QApplication::setActiveWindow(window.get());
      Eventually([&] { return window->isActiveWindow(); });
      said = ViewHas("* Connecting to 127.0.0.1, port " + port + "... Esc gives up.");
      busy = QGuiApplication::overrideCursor() != nullptr &&
             QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
      row.giveUp(*window);
    });
    giveUp.start(10);
    const auto start = Clock::now();
    Press(window->BtnClient, OkAt("127.0.0.1", port));
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_TRUE(said);
    EXPECT_TRUE(busy);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(ViewHas("* Gave up connecting to 127.0.0.1, port " + port + "."));
    EXPECT_FALSE(window->BtnClient->Down());
    EXPECT_FALSE(window->IdTCPClient1.Connected());
    EXPECT_TRUE(window->BtnServer->isEnabled() && window->BtnPost->isEnabled());
  }
  EXPECT_TRUE(script.errors.isEmpty());
  EXPECT_EQ(script.dialogsShown, 3);  // giving up by Client opens no dialog
}

// Counts the paints of a widget while a condition holds.
class PaintCounter : public QObject {
 public:
  PaintCounter(QWidget* widget, std::function<bool()> when) : when_(std::move(when)) {
    widget->installEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && when_()) ++paints;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool()> when_;
};

// The window is also a relay. Its view's thread is the UI thread, so while
// a connect held that thread, the relay's view queue filled and every
// client of the relay stalled. A flood larger than that queue must now get
// through, to the view and to the clients, while the connect goes on.
TEST_F(Connecting, TheWindowGoesOnServingItsRelayAndRefusesOtherOperations) {
  Press(window->BtnServer, OkOnPort("0"));
  RawPeer alice = RawPeer::Connect(ServerPort());
  RawPeer bob = RawPeer::Connect(ServerPort());
  alice.Send("alice\r\n");
  bob.Send("bob\r\n");
  ASSERT_TRUE(Eventually([&] { return window->LbUser->Count() == 2; }));

  // Over 4 MiB of view text, more than the view's queue holds.
  constexpr int kLines = 300;
  const std::string filler(16000, 'x');
  auto line = [&](int i) { return "n" + std::to_string(i) + " " + filler; };
  const std::string last = "alice: " + line(kLines - 1) + "\r\n";
  // Everybody gets the flood, alice too, so both read it to its end.
  auto readToTheEnd = [&last](RawPeer& peer, std::atomic<bool>& done) {
    for (std::string got; !(got = peer.ReadLine(30s)).empty();) {
      if (got == last) {
        done = true;
        return;
      }
    }
  };
  std::atomic<bool> aliceDone{false};
  std::atomic<bool> bobDone{false};
  std::thread aliceSends, aliceReads, bobReads, handsOver;

  bool refused = false;
  bool synchronized = false;  // the UI thread only
  bool delivered = false;
  PaintCounter view(window->MsgView->viewport(), [&] { return window->Connecting(); });
  QTimer probe;
  probe.callOnTimeout([&] {
    if (!window->Connecting()) return;
    if (!aliceSends.joinable()) {
      // Client stays enabled: pressing it gives the attempt up.
      refused = !window->BtnServer->isEnabled() && window->BtnClient->isEnabled() &&
                !window->BtnPost->isEnabled();
      aliceReads = std::thread(readToTheEnd, std::ref(alice), std::ref(aliceDone));
      bobReads = std::thread(readToTheEnd, std::ref(bob), std::ref(bobDone));
      aliceSends = std::thread([&] {
        try {
          for (int i = 0; i < kLines; ++i) alice.Send(line(i) + "\r\n");
        } catch (const std::exception&) {
          // Dropped by the relay; the readers then never see the end.
        }
      });
      handsOver = std::thread([&] { MainSyncQueue().Synchronize([&] { synchronized = true; }); });
      return;
    }
    if (!aliceDone || !bobDone || !synchronized || view.paints == 0) return;
    const QString entry = QString::fromStdString(last).trimmed();
    delivered = !window->MsgView->document()->find(entry).isNull();
    if (delivered) window->close();
  });
  probe.start(10);

  SilentHost silent;
  window->ConnectTimeout = std::chrono::seconds(60);
  const auto start = Clock::now();
  Press(window->BtnClient, OkAt("127.0.0.1", QString::number(silent.Port())));
  const auto took = Clock::now() - start;
  probe.stop();
  for (std::thread* t : {&aliceSends, &aliceReads, &bobReads, &handsOver}) {
    if (t->joinable()) t->join();
  }

  EXPECT_TRUE(refused);
  EXPECT_TRUE(delivered);
  EXPECT_GT(view.paints, 0);
  // Closed by the probe: the attempt ended with the window, long before its
  // bound, and closing is no failure.
  EXPECT_LT(took, 50s);
  EXPECT_TRUE(script.errors.isEmpty());
  EXPECT_FALSE(window->IdTCPClient1.Connected());
}

// The program as its start-up runs it, told where the silent host is.
constexpr const char* kSilentPort = "NB_TEST_SILENT_PORT";

void RunProgramAndCloseDuringAConnect(const QString& port) {
  ModalScript script;
  auto* main = new TFrmNBMain();
  auto* addr = new TFrmAddr(main);
  main->show();
  script.Answer(OkAt("127.0.0.1", port));
  QTimer::singleShot(0, main, [main] { QTest::mouseClick(main->BtnClient, Qt::LeftButton); });
  QTimer watch;
  watch.callOnTimeout([&] {
    if (!main->Connecting()) return;
    watch.stop();
    std::printf("closing\n");
    std::fflush(stdout);
    main->close();
  });
  watch.start(10);
  QApplication::exec();
  delete addr;
  delete main;
}

TEST(ConnectExit, ClosingTheWindowDuringAConnectEndsTheProgramAtOnce) {
  if (const char* port = std::getenv(kSilentPort)) {
    RunProgramAndCloseDuringAConnect(QString::fromLatin1(port));
    return;
  }
  SilentHost silent;
  const std::string self = "/proc/self/exe";
  ChildProcess program(
      {self, "--gtest_filter=ConnectExit.ClosingTheWindowDuringAConnectEndsTheProgramAtOnce"},
      {std::string(kSilentPort) + "=" + std::to_string(silent.Port())});
  for (std::string line; (line = program.ReadOutputLine(30s)) != "closing\n";) {
    ASSERT_FALSE(line.empty()) << "the program never got to its connect";
  }
  const auto closed = Clock::now();
  const auto status = program.Wait(30s);
  const auto took = Clock::now() - closed;
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // With the attempt's own bound of 20 s, and far below it.
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace nb::test
