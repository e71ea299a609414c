// The main window, driven headless: its start state, its layout under drags
// and resizes, and what the mode buttons do for every answer of the dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitterHandle>
#include <QTest>
#include <functional>
#include <memory>

#include "WindowFixture.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TListBox.h"
#include "app/toolkit/TMemo.h"
#include "app/toolkit/TSpeedButton.h"
#include "app/toolkit/WireText.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"
#include "support/RawPeer.h"
#include "toolkit/MemoSight.h"

namespace nb::test {
namespace {

// Adds two layout helpers to WindowFixture, used by the splitter tests below.
class MainWindow : public WindowFixture {
 protected:
  // A collapsed control is moved out of its splitter's sight.
  static bool Collapsed(QWidget* control) {
    // QRect::intersects is false for an empty rectangle, so a control shrunk to zero width or
    // height counts as collapsed, as does one moved outside its parent.
    return !control->geometry().intersects(control->parentWidget()->rect());
  }
  // Drags a splitter handle by dy pixels (or dx for a vertical handle).
  void Drag(QWidget* handle, QPoint by) {
    // Press, move and release all use the handle's own coordinates; the release lands at the moved
    // point, so the splitter keeps the position the move reached.
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + by);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + by);
  }
};

// A new window has neither mode on, the user list hidden and the focus in the input, at its
// designed size.
TEST_F(MainWindow, StartState) {
  EXPECT_FALSE(window->BtnServer->Down());
  EXPECT_FALSE(window->BtnClient->Down());
  EXPECT_FALSE(window->LbUser->isVisible());
  EXPECT_FALSE(window->SplList->isVisible());
  // The view's top-right corner, mapped into the window, lies on the window's right edge: with the
  // list hidden, the view takes the whole width.
  EXPECT_EQ(window->MsgView->mapTo(window.get(), QPoint(window->MsgView->width(), 0)).x(),
            window->width());
  EXPECT_EQ(window->focusWidget(), window->MsgInput);
  EXPECT_EQ(window->windowTitle(), "Natterbox - " + FromWire(TIdTCPClient::LocalName()));
  // With NoFocus, clicking the server button leaves the focus in the input.
  EXPECT_EQ(window->BtnServer->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(window->size(), QSize(268, 244));
  // 65 is the input panel's start height, the base for the drag sums in the next test.
  EXPECT_EQ(window->Panel2->height(), 65);
}

TEST_F(MainWindow, PostButtonFillsItsPanelAndTheInputKeepsItsMinimum) {
  // The Post button covers Panel3 exactly; the check repeats after each drag and resize below.
  EXPECT_EQ(window->BtnPost->geometry(), window->Panel3->rect());
  // Dragging the handle up 40 pixels grows Panel2 from 65 to about 105; the tolerance of 1 allows
  // for where the handle's centre falls.
  Drag(window->Splitter1, QPoint(0, -40));
  EXPECT_NEAR(window->Panel2->height(), 105, 1);
  EXPECT_EQ(window->BtnPost->geometry(), window->Panel3->rect());

  window->resize(500, 400);
  // The resize is laid out from the event loop, so the test waits until Panel3 has taken Panel2's
  // new height.
  EXPECT_TRUE(Eventually([&] { return window->Panel3->height() == window->Panel2->height(); }));
  EXPECT_EQ(window->BtnPost->geometry(), window->Panel3->rect());

  // A drag that would leave 35 pixels; the input must still be at least 30 high.
  Drag(window->Splitter1, QPoint(0, window->Panel2->height() - 35));
  EXPECT_GE(window->MsgInput->height(), 30);
  EXPECT_EQ(window->BtnPost->geometry(), window->Panel3->rect());

  // Dragged below its minimum, the input area collapses; it opens again.
  Drag(window->Splitter1, QPoint(0, window->Panel2->height() - 5));
  // Leaving 5 pixels is under the 30-pixel minimum, so the splitter collapses the panel instead of
  // shrinking it.
  EXPECT_TRUE(Collapsed(window->Panel2));
  // Dragging back up 60 pixels reopens it no smaller than its minimum.
  Drag(window->Splitter1, QPoint(0, -60));
  EXPECT_FALSE(Collapsed(window->Panel2));
  EXPECT_GE(window->Panel2->height(), 30);
  EXPECT_GE(window->MsgInput->height(), 30);
}

TEST_F(MainWindow, TheViewKeepsItsNewestLineInSightAsTheLayoutChanges) {
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  // The changes run in this order, each from the layout the one before left; "window lower" keeps
  // the 200-pixel width from "window narrower", for instance.
  const Change changes[] = {
      {"input area dragged taller", [this] { Drag(window->Splitter1, QPoint(0, -40)); }},
      {"window narrower", [this] { window->resize(200, 244); }},
      {"window lower", [this] { window->resize(200, 200); }},
      {"user list shown", [this] { Press(window->BtnServer, OkOnPort("0")); }},
      {"window wider", [this] { window->resize(400, 200); }},
  };
  TMemo& view = *window->MsgView;
  // A hundred wrapping lines overflow the view, so it must scroll to show the newest.
  for (int i = 0; i < 100; ++i) view.Add(QString("line %1 of a conversation that wraps").arg(i));
  // The rest would mean nothing if the newest line were out of sight before any change.
  ASSERT_TRUE(NewestLineInSight(view));
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const QSize before = view.size();
    change.make();
    // A change that left the size as it was would test nothing; waiting also lets the layout
    // settle from the event loop.
    EXPECT_TRUE(Eventually([&] { return view.size() != before; }));
    EXPECT_TRUE(NewestLineInSight(view));
  }
}

TEST_F(MainWindow, UserListSplitterKeepsMinimumsAndCollapses) {
  // Starting the server shows the user list, which this test needs.
  Press(window->BtnServer, OkOnPort("0"));
  ASSERT_TRUE(ListShown());
  // 79 pixels is the list's start width; dragging the handle right by 30 leaves about 49.
  EXPECT_EQ(window->LbUser->width(), 79);
  Drag(window->SplList, QPoint(30, 0));
  EXPECT_NEAR(window->LbUser->width(), 49, 1);
  // Another 40 would leave about 9, under the 30-pixel minimum, so the list collapses.
  Drag(window->SplList, QPoint(40, 0));
  EXPECT_TRUE(Collapsed(window->LbUser));
  // 60 back to the left reopens it at its minimum or more.
  Drag(window->SplList, QPoint(-60, 0));
  EXPECT_FALSE(Collapsed(window->LbUser));
  EXPECT_GE(window->LbUser->width(), 30);
  // Far to the left, the view in turn stops at its own 30-pixel minimum.
  Drag(window->SplList, QPoint(-400, 0));
  EXPECT_GE(window->MsgView->width(), 30);
}

TEST_F(MainWindow, ServerStartsShowsUsersAndStops) {
  // Port 0 lets the system pick a free port, which ServerPort reads back.
  Press(window->BtnServer, OkOnPort("0"));
  EXPECT_EQ(script.dialogFocus, QStringList{"EdtPort"});  // the host field is greyed
  EXPECT_FALSE(FrmAddr->EdtIP->isEnabled());
  // Asserted, since the peer below needs the server listening.
  ASSERT_TRUE(window->IdTCPServer1.Active());
  EXPECT_TRUE(window->BtnServer->Down());
  EXPECT_TRUE(ListShown());
  // The port the system picked, for the operator to pass on.
  EXPECT_TRUE(
      window->MsgView->Text().startsWith(QString("* Listening on port %1. ").arg(ServerPort())));

  RawPeer bob = RawPeer::Connect(ServerPort());
  // Takes the line the server sends on connecting, then logs in with a CRLF-ended name.
  bob.ReadLine();
  bob.Send("bob\r\n");
  EXPECT_TRUE(
      Eventually([&] { return window->LbUser->Count() == 1 && window->LbUser->Item(0) == "bob"; }));
  EXPECT_TRUE(ViewHas("System: bob has just logged in."));

  // Pressed again while down, with OK, the button stops the server.
  Press(window->BtnServer, Ok());
  EXPECT_FALSE(window->IdTCPServer1.Active());
  EXPECT_FALSE(window->BtnServer->Down());
  EXPECT_FALSE(ListShown());
  // Stopping logs each user out, shows the notice in the view and closes their connections.
  EXPECT_TRUE(ViewHas("System: bob has left the Gabworks."));
  EXPECT_EQ(window->LbUser->Count(), 0);
  EXPECT_TRUE(bob.WaitClosed());
  // No error box came up along the way.
  EXPECT_TRUE(script.errors.isEmpty());
}

// The rows run in order on one window: the first starts the server, the second presses it again
// and stops it, and the client rows cancel and leave both buttons up.
TEST_F(MainWindow, AltSAndAltCPressTheModeButtonsFromAnyControl) {
  struct Row {
    const char* name;
    QWidget* focus;
    Qt::Key key;
    DialogAnswer answer;
    QString dialogFocus;  // EdtPort for the server, EdtIP for the client
    bool serverDown;      // and listening
    bool clientDown;
  };
  const Row rows[] = {
      {"Alt+S in the input, OK", window->MsgInput, Qt::Key_S, OkOnPort("0"), "EdtPort", true,
       false},
      {"Alt+S in the view, OK", window->MsgView, Qt::Key_S, Ok(), "EdtPort", false, false},
      {"Alt+C on Post, Cancel", window->BtnPost, Qt::Key_C, Cancel(), "EdtIP", false, false},
      {"Alt+C in the input, Cancel", window->MsgInput, Qt::Key_C, Cancel(), "EdtIP", false, false},
  };
  // Text typed beforehand must survive every accelerator: Alt+S and Alt+C neither type their
  // letter nor post.
  window->MsgInput->setPlainText("typed");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An accelerator works in the active window only; the dialog that has
    // just closed may still hold that place.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(Eventually([&] { return window->isActiveWindow(); }));
    row.focus->setFocus();
    // The count before the key, so that exactly one new showing of the dialog is awaited.
    const int shown = script.dialogsShown;
    // Queued before the key, so the poll can answer as soon as the dialog is up.
    script.Answer(row.answer);

    QTest::keyClick(row.focus, row.key, Qt::AltModifier);

    // The accelerator acts from the event loop after keyClick returns, hence the wait.
    ASSERT_TRUE(Eventually([&] { return script.dialogsShown == shown + 1; }));
    EXPECT_EQ(script.dialogFocus.last(), row.dialogFocus);
    // The buttons and the server settle only once the dialog has closed and the press has been
    // handled.
    EXPECT_TRUE(Eventually([&] {
      return window->BtnServer->Down() == row.serverDown &&
             window->BtnClient->Down() == row.clientDown &&
             window->IdTCPServer1.Active() == row.serverDown;
    }));
  }
  EXPECT_EQ(window->MsgInput->Text(), "typed");
  EXPECT_TRUE(script.errors.isEmpty());
}

TEST_F(MainWindow, CancelPutsTheButtonBack) {
  // Cancel on a raised server button leaves it up and starts nothing.
  Press(window->BtnServer, Cancel());
  EXPECT_FALSE(window->IdTCPServer1.Active());
  EXPECT_FALSE(window->BtnServer->Down());

  Press(window->BtnServer, OkOnPort("0"));
  Press(window->BtnServer, Cancel());  // would have stopped it
  // Cancel on the down button keeps the server, the button and the list as they were.
  EXPECT_TRUE(window->IdTCPServer1.Active());
  EXPECT_TRUE(window->BtnServer->Down());
  EXPECT_TRUE(ListShown());

  // A cancelled client press connects nothing and leaves its button up.
  Press(window->BtnClient, Cancel());
  EXPECT_FALSE(window->BtnClient->Down());
  EXPECT_FALSE(window->IdTCPClient1.Connected());
  EXPECT_FALSE(window->BtnServer->Down());  // raised by the press, and stays up
  EXPECT_TRUE(window->IdTCPServer1.Active());
  EXPECT_TRUE(script.errors.isEmpty());
}

// Typing while the view or the user list has the focus types into the
// input, as in chat programs; moving through them and their shortcuts stay
// theirs.
TEST_F(MainWindow, KeysTypedInTheViewOrTheUserListGoToTheInput) {
  // The server shows the list, and one item gives Down something to move to.
  Press(window->BtnServer, OkOnPort("0"));
  window->LbUser->Add("someone");
  struct Row {
    const char* name;
    QWidget* focus;
    std::function<void(QWidget*)> keys;
    QString input;  // afterwards
    bool inputFocused;
  };
  // The rows build on each other: the input collects "h", then "hi", and so on, and a row whose
  // key stays put leaves it as the row before did.
  const Row rows[] = {
      {"a letter in the view", window->MsgView, [](QWidget* w) { QTest::keyClick(w, 'h'); }, "h",
       true},
      {"a letter in the list", window->LbUser, [](QWidget* w) { QTest::keyClick(w, 'i'); }, "hi",
       true},
      {"Shift and a letter", window->MsgView,
       [](QWidget* w) { QTest::keyClick(w, 'A', Qt::ShiftModifier); }, "hiA", true},
      {"a blank", window->LbUser, [](QWidget* w) { QTest::keyClick(w, ' '); }, "hiA ", true},
      {"Down in the view", window->MsgView, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); },
       "hiA ", false},
      {"Down in the list", window->LbUser, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); },
       "hiA ", false},
      {"Ctrl+A in the view", window->MsgView,
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); }, "hiA ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Focus is set anew each row, because a redirected key leaves it in the input.
    row.focus->setFocus();
    row.keys(row.focus);
    EXPECT_EQ(window->MsgInput->Text(), row.input);
    // A typed character moves the focus to the input; a navigation key or shortcut keeps it where
    // it was.
    EXPECT_EQ(window->focusWidget(), row.inputFocused ? window->MsgInput : row.focus);
  }
}

// A failed start or connect says why and leaves its button up: a button
// left down would say that something runs, and the next press would only
// raise it instead of trying again.
TEST_F(MainWindow, TakenPortShowsTheMessageAndTheNextPressTriesAgain) {
  // The listener holds a port, so binding the server to it must fail.
  LoopbackListener other;
  Press(window->BtnServer, OkOnPort(QString::number(other.Port())));
  // The failure comes up as one error box, which the script records and closes with OK.
  EXPECT_EQ(script.errors,
            QStringList{"Could not bind socket. Address and port are already in use."});
  EXPECT_FALSE(window->BtnServer->Down());
  EXPECT_FALSE(ListShown());
  EXPECT_FALSE(window->IdTCPServer1.Active());

  // Port 0 then succeeds, and the error list gains nothing.
  Press(window->BtnServer, OkOnPort("0"));
  EXPECT_TRUE(window->IdTCPServer1.Active());
  EXPECT_TRUE(window->BtnServer->Down());
  EXPECT_TRUE(ListShown());
  EXPECT_EQ(script.errors.size(), 1);
}

TEST_F(MainWindow, RefusedConnectionShowsTheSocketFailureAndTheNextPressTriesAgain) {
  // Nothing listens on UnusedPort, so the connection is refused.
  Press(window->BtnClient, OkAt("127.0.0.1", QString::number(UnusedPort())));
  // The client dialog opens with the focus in the host field.
  EXPECT_EQ(script.dialogFocus, QStringList{"EdtIP"});
  EXPECT_EQ(script.errors, QStringList{"Socket Error # 10061\r\nConnection refused."});
  EXPECT_FALSE(window->BtnClient->Down());

  // A listener on the next try lets the same press connect.
  LoopbackListener relay;
  Press(window->BtnClient, OkAt("127.0.0.1", QString::number(relay.Port())));
  EXPECT_TRUE(window->IdTCPClient1.Connected());
  EXPECT_TRUE(window->BtnClient->Down());
  EXPECT_EQ(script.errors.size(), 1);
}

TEST_F(MainWindow, ClientOfItsOwnRelay) {
  // The window starts a server, then connects to it as a client on the same port.
  Press(window->BtnServer, OkOnPort("0"));
  const QString port = QString::number(ServerPort());
  Press(window->BtnClient, OkAt("localhost", port));
  ASSERT_TRUE(window->IdTCPClient1.Connected());
  EXPECT_TRUE(window->BtnClient->Down());
  // The client press raised the server button, as in the cancel test above.
  EXPECT_FALSE(window->BtnServer->Down());
  EXPECT_TRUE(window->IdTCPServer1.Active());  // raising the button stops nothing
  EXPECT_FALSE(ListShown());                   // a client-mode action hides the list

  // The client logs in under the local name, and the server announces it by that name.
  const QString host = FromWire(TIdTCPClient::LocalName());
  EXPECT_TRUE(ViewHas("Natterbx connection established..."));  // the reader's lines
  EXPECT_TRUE(ViewHas("Welcome to the Natterbox."));
  EXPECT_TRUE(ViewHas("System: " + host + " has just logged in."));

  // The raised server button, pressed with the server still listening,
  // keeps the running server and its port.
  Press(window->BtnServer, OkOnPort("0"));
  // Down again, with the list back in sight.
  EXPECT_TRUE(window->BtnServer->Down());
  EXPECT_TRUE(ListShown());
  // And the raised client button meets the live connection.
  Press(window->BtnClient, OkAt("127.0.0.1", port));
  // A second connect is turned down with its own message, and the connection stays.
  EXPECT_EQ(script.errors, QStringList{"Already connected."});
  EXPECT_TRUE(window->BtnClient->Down());
  EXPECT_TRUE(window->IdTCPClient1.Connected());

  // Pressed while down, with OK, the client button disconnects, and the view shows the leave.
  Press(window->BtnClient, Ok());
  EXPECT_FALSE(window->IdTCPClient1.Connected());
  EXPECT_FALSE(window->BtnClient->Down());
  EXPECT_TRUE(ViewHas("System: " + host + " has left the Gabworks."));
}

TEST_F(MainWindow, ClosingWithClientsConnectedEndsTheirConnections) {
  // Three peers log in under the names c0, c1 and c2.
  Press(window->BtnServer, OkOnPort("0"));
  std::vector<RawPeer> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(RawPeer::Connect(ServerPort()));
    clients.back().Send("c" + std::to_string(i) + "\r\n");
  }
  // All three are logged in before the window goes.
  EXPECT_TRUE(Eventually([&] { return window->LbUser->Count() == 3; }));
  // The dialog is freed and its pointer cleared before the window, so the fixture keeps no pointer
  // to freed memory.
  delete dialog;
  dialog = nullptr;
  // Destroying the window with the server listening must close each client's connection, which
  // each peer then sees.
  window.reset();
  for (RawPeer& client : clients) EXPECT_TRUE(client.WaitClosed());
}

}  // namespace
}  // namespace nb::test
