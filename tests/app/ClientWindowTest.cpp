// A client window against a scripted server: a burst is in the view at once,
// and a connection that the server ends is said at once.

#include <string>

#include "WindowFixture.h"
#include "client/TReceiveThread.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"
#include "support/RawPeer.h"

namespace nb::test {
namespace {

class ClientWindow : public WindowFixture {
 protected:
  // The window as a client of the scripted server, its login line read.
  RawPeer ConnectClient() {
    Press(window->BtnClient, OkAt("127.0.0.1", QString::number(listener.Port())));
    RawPeer far = listener.Accept();
    EXPECT_EQ(far.ReadLine(), TIdTCPClient::LocalName() + "\r\n");
    return far;
  }

  LoopbackListener listener;
};

TEST_F(ClientWindow, AThousandLinesSentAtOnceAreAllInTheViewWithinASecond) {
  RawPeer far = ConnectClient();
  std::string burst;
  QString expected;
  for (int i = 1; i <= 1000; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 0) {
      // A line with a comma shows as it came, an empty line as an empty row.
      burst += "n" + n + ": a, b\r\n\r\n";
      expected += QString::fromStdString("n" + n + ": a, b\r\n\r\n");
    } else {
      burst += "line " + n + "\r\n";
      expected += QString::fromStdString("line " + n + "\r\n");
    }
  }
  // After the window's own line about the connect.
  expected.prepend("* Connecting to 127.0.0.1, port " + QString::number(listener.Port()) +
                   "... Esc gives up.\r\n");
  far.Send(burst);
  EXPECT_TRUE(Eventually([&] { return window->MsgView->Text() == expected; }, 1000));
}

TEST_F(ClientWindow, ALostConnectionRaisesTheButtonSaysWhyAndKeepsTheInput) {
  struct Row {
    const char* how;
    void (*end)(RawPeer&);
    QString error;
  };
  const Row rows[] = {
      {"server closes", [](RawPeer& far) { far.Close(); }, "Connection Closed Gracefully."},
      {"server closes after an incomplete line",
       [](RawPeer& far) {
         far.Send("incomplete");
         far.Close();
       },
       "Connection Closed Gracefully."},
      {"server resets", [](RawPeer& far) { far.Reset(); },
       "Socket Error # 10054\r\nConnection reset by peer."},
      // Nothing sensible can be read after it, so the connection is given
      // up as if it were lost. The reader's limit counts the CR.
      {"server sends a line too long to read",
       [](RawPeer& far) { far.Send(std::string(TReceiveThread::kMaxLineLength, 'x') + "\r\n"); },
       "Max line length exceeded."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    script.errors.clear();
    window->MsgInput->Clear();
    // Each round connects anew: a lost connection leaves the client as a
    // disconnect does, so the button connects again.
    RawPeer far = ConnectClient();
    ASSERT_TRUE(window->BtnClient->Down());
    QTest::keyClicks(window->MsgInput, "half a thought");
    row.end(far);
    ASSERT_TRUE(Eventually([&] { return !script.errors.isEmpty(); }));
    EXPECT_EQ(script.errors, QStringList{row.error});
    EXPECT_FALSE(window->BtnClient->Down());
    EXPECT_FALSE(window->IdTCPClient1.Connected());
    EXPECT_EQ(window->MsgInput->Text(), "half a thought");
  }
}

TEST_F(ClientWindow, ALossSaidWhileTheDialogIsUpIsNotUndoneByCancel) {
  RawPeer far = ConnectClient();
  far.Reset();
  // The press raises the button and opens the dialog; the loss is said
  // while it is up, and only then is the dialog cancelled.
  DialogAnswer cancel = Cancel();
  cancel.when = [this] { return !script.errors.isEmpty(); };
  Press(window->BtnClient, cancel);
  EXPECT_EQ(script.errors, QStringList{"Socket Error # 10054\r\nConnection reset by peer."});
  EXPECT_FALSE(window->BtnClient->Down());
  EXPECT_FALSE(window->IdTCPClient1.Connected());
}

TEST_F(ClientWindow, TheUsersOwnDisconnectShowsNoError) {
  RawPeer far = ConnectClient();
  far.Send("hello\r\n");
  ASSERT_TRUE(ViewHas("hello"));
  Press(window->BtnClient, Ok());
  EXPECT_TRUE(far.WaitClosed());
  // The reader has ended, and whatever it handed over has run; a box it had
  // asked for would be up by the end of the next pass of the event loop.
  ASSERT_TRUE(Eventually([&] { return window->Client().Readers() == 0; }));
  QCoreApplication::sendPostedEvents();
  QApplication::processEvents();
  EXPECT_TRUE(script.errors.isEmpty());
  EXPECT_FALSE(window->BtnClient->Down());
}

}  // namespace
}  // namespace nb::test
