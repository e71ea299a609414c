// Posting from the input: the keys, the two modes against real sockets, the
// line on the wire (as typed, or the comma list of the typed lines), and a
// failed post that keeps the text, and a post that the server never takes.

#include <sys/socket.h>

#include <QAbstractButton>
#include <QPushButton>
#include <chrono>

#include "WindowFixture.h"
#include "app/toolkit/WireText.h"
#include "protocol/TIdTCPClient.h"
#include "support/LoopbackListener.h"
#include "support/RawPeer.h"
#include "support/WaitFor.h"
#include "toolkit/MemoSight.h"

namespace nb::test {
namespace {

class Posting : public WindowFixture {
 public:
  // The window as a client of a scripted server, its login line read.
  RawPeer ConnectClient() {
    Press(window->BtnClient, OkAt("127.0.0.1", QString::number(listener.Port())));
    RawPeer far = listener.Accept();
    EXPECT_EQ(far.ReadLine(), TIdTCPClient::LocalName() + "\r\n");
    return far;
  }
  void Type(const QString& text) { QTest::keyClicks(window->MsgInput, text); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->MsgInput, key, modifiers);
  }

  LoopbackListener listener;
};

TEST_F(Posting, KeysAndTheLineSentInClientMode) {
  struct Row {
    std::function<void(Posting&)> keys;
    std::string sent;
  };
  const Row rows[] = {
      {[](Posting& t) { t.Type("hello"), t.Key(Qt::Key_Return); }, "hello"},
      {[](Posting& t) { t.Type("pad"), t.Key(Qt::Key_Enter); }, "pad"},  // the keypad's Enter
      {[](Posting& t) {
         t.Type("a"), t.Key(Qt::Key_Return, Qt::ControlModifier), t.Type("b");
         t.Key(Qt::Key_Return);
       },
       "a,b"},
      {[](Posting& t) {
         t.Type("x"), t.Key(Qt::Key_Return, Qt::ShiftModifier);
         t.Key(Qt::Key_Return, Qt::AltModifier), t.Type("y"), t.Key(Qt::Key_Return);
       },
       "xy"},  // Shift+Enter and Alt+Enter neither post nor break the line
      // One line without a comma goes as typed; with one, as its comma list.
      {[](Posting& t) { t.Type("hello world"), t.Key(Qt::Key_Return); }, "hello world"},
      {[](Posting& t) { t.Type("say \"hi\""), t.Key(Qt::Key_Return); }, "say \"hi\""},
      {[](Posting& t) { t.Type("a,b"), t.Key(Qt::Key_Return); }, "\"a,b\""},
      {[](Posting& t) {
         t.Type("a b"), t.Key(Qt::Key_Return, Qt::ControlModifier);
         t.Key(Qt::Key_Return, Qt::ControlModifier), t.Type("c\"d");
         t.Key(Qt::Key_Return, Qt::ControlModifier), t.Key(Qt::Key_Return);
       },
       "\"a b\",,\"c\"\"d\""},  // an empty line kept, the break at the end dropped
      {[](Posting& t) { t.Key(Qt::Key_Return); }, ""},  // an empty input sends an empty line
  };
  RawPeer far = ConnectClient();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sent);
    row.keys(*this);
    EXPECT_EQ(far.ReadLine(), row.sent + "\r\n");
    EXPECT_TRUE(window->MsgInput->Text().isEmpty());
    EXPECT_EQ(window->focusWidget(), window->MsgInput);
  }
}

TEST_F(Posting, AltPPostsToo) {
  RawPeer far = ConnectClient();
  // An accelerator works in the active window only; the dialog that has just
  // closed may still hold that place.
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(Eventually([&] { return window->isActiveWindow(); }));
  Type("via the accelerator");
  Key(Qt::Key_P, Qt::AltModifier);
  // The accelerator clicks the button the way a user sees it: pressed, then
  // released a moment later, from the event loop.
  ASSERT_TRUE(Eventually([&] { return window->MsgInput->Text().isEmpty(); }));
  EXPECT_EQ(far.ReadLine(), "via the accelerator\r\n");
}

TEST_F(Posting, TheFocusedPostButtonPostsOnSpaceAndEnter) {
  struct Press {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::string sent;  // the name, typed and posted
  };
  const Press presses[] = {
      {"Space", Qt::Key_Space, Qt::NoModifier, "Space"},
      {"Enter", Qt::Key_Return, Qt::NoModifier, "Enter"},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "keypad Enter"},
  };
  RawPeer far = ConnectClient();
  for (const Press& press : presses) {
    SCOPED_TRACE(press.name);
    Type(press.name);
    Key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), window->BtnPost);
    QTest::keyClick(window->BtnPost, press.key, press.modifiers);
    EXPECT_EQ(far.ReadLine(), press.sent + "\r\n");
    EXPECT_TRUE(window->MsgInput->Text().isEmpty());
  }
}

// Word wrap breaks a long line into rows on screen only: it goes as typed,
// whole, where rows used to be sent as lines and cut at 4,096 characters.
TEST_F(Posting, ALineWiderThanTheInputGoesWhole) {
  RawPeer far = ConnectClient();
  const QString words = "this line is much too long to fit the narrow input of the window ";
  QString line;
  while (line.size() < 5000) line += words;
  window->MsgInput->setPlainText(line);
  ASSERT_GE(window->MsgInput->Lines().size(), 2);
  QTest::mouseClick(window->BtnPost, Qt::LeftButton);
  EXPECT_EQ(far.ReadLine(), ToWire(line) + "\r\n");
}

TEST_F(Posting, AFailedWriteShowsTheErrorAndKeepsTheText) {
  RawPeer far = ConnectClient();
  far.Close();
  // The receive thread sees the close and waits for this thread to take its
  // report, which it does only once it runs its events again; until then
  // the button is still down and a post meets the closed connection.
  ASSERT_TRUE(WaitFor([&] { return !window->IdTCPClient1.Connected(); }));
  ASSERT_TRUE(window->BtnClient->Down());
  Type("keep me");
  Key(Qt::Key_Return);
  // The post's own failure, then the reported loss, which raises the button.
  ASSERT_TRUE(Eventually([&] { return script.errors.size() == 2; }));
  EXPECT_EQ(script.errors,
            (QStringList{"Connection Closed Gracefully.", "Connection Closed Gracefully."}));
  EXPECT_EQ(window->MsgInput->Text(), "keep me");
  EXPECT_FALSE(window->BtnClient->Down());
}

TEST_F(Posting, APostTheServerNeverTakesEndsTheConnectionAndSaysSoOnce) {
  window->WriteTimeout = std::chrono::milliseconds(200);
  RawPeer far = ConnectClient();  // and never reads again
  // Small buffers on both sides, so that the posts fill them soon.
  const int small = 4096;
  setsockopt(window->IdTCPClient1.CurrentSession()->socket.Fd(), SOL_SOCKET, SO_SNDBUF, &small,
             sizeof small);
  setsockopt(far.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  const QString post(16000, 'x');
  for (int posts = 0; posts < 10000 && window->BtnClient->Down(); ++posts) {
    window->MsgInput->setPlainText(post);
    QTest::mouseClick(window->BtnPost, Qt::LeftButton);
  }
  ASSERT_FALSE(window->BtnClient->Down());
  EXPECT_FALSE(window->IdTCPClient1.Connected());
  // The reader's end, which follows the close, is no second loss.
  ASSERT_TRUE(Eventually([&] { return window->Client().Readers() == 0; }));
  ASSERT_TRUE(Eventually([&] { return !script.errors.isEmpty(); }));
  QApplication::processEvents();
  EXPECT_EQ(script.errors, QStringList{"Socket Error # 10060\r\nConnection timed out."});
  EXPECT_EQ(window->MsgInput->Text(), post);
}

TEST_F(Posting, ServerModeBroadcastsTheWholeTextAsSystem) {
  Press(window->BtnServer, OkOnPort("0"));
  RawPeer carol = RawPeer::Connect(ServerPort());
  carol.ReadLine();
  carol.Send("carol\r\n");
  carol.ReadLine();  // her join notice
  EXPECT_EQ(carol.ReadLine(), "Welcome to the Natterbox.\r\n");

  ASSERT_TRUE(ViewHas("System: carol has just logged in."));
  const QString shownBefore = window->MsgView->Text();
  QTest::mouseClick(window->BtnPost, Qt::LeftButton);  // empty: nothing shown or sent
  Type("a");
  Key(Qt::Key_Return, Qt::ControlModifier);
  Type("b  ");
  QTest::mouseClick(window->BtnPost, Qt::LeftButton);
  EXPECT_EQ(carol.ReadLine(), "System: a\r\n");
  EXPECT_EQ(carol.ReadLine(), "b\r\n");
  // The view keeps what the line loses to trimming, and shows nothing else.
  EXPECT_TRUE(ViewHas("b  "));
  EXPECT_EQ(window->MsgView->Text(), shownBefore + "System: a\r\nb  \r\n");
  EXPECT_TRUE(window->MsgInput->Text().isEmpty());
  EXPECT_EQ(window->focusWidget(), window->BtnPost);

  // A comma is the operator's too, and is not split.
  Type("Hello, everyone");
  QTest::mouseClick(window->BtnPost, Qt::LeftButton);
  EXPECT_EQ(carol.ReadLine(), "System: Hello, everyone\r\n");
  EXPECT_TRUE(ViewHas("System: Hello, everyone"));
}

// Scrolled back, the user's own post would arrive out of sight, and the
// user would think it failed: posting goes back to the newest line.
TEST_F(Posting, PostingGoesBackToTheNewestLine) {
  Press(window->BtnServer, OkOnPort("0"));
  QStringList filler;
  for (int i = 0; i < 200; ++i) filler.append(QString("line %1").arg(i));
  window->MsgView->AddMany(filler);
  QTest::keyClick(window->MsgView, Qt::Key_Home, Qt::ControlModifier);
  ASSERT_FALSE(NewestLineInSight(*window->MsgView));
  ASSERT_TRUE(window->MsgView->NewerLinesCue()->isVisible());

  Type("back to the end");
  Key(Qt::Key_Return);
  EXPECT_TRUE(ViewHas("System: back to the end"));
  EXPECT_TRUE(Eventually([&] { return NewestLineInSight(*window->MsgView); }));
  EXPECT_FALSE(window->MsgView->NewerLinesCue()->isVisible());
}

TEST_F(Posting, WithNeitherModeNothingHappens) {
  Type("stays");
  Key(Qt::Key_Return);
  QTest::mouseClick(window->BtnPost, Qt::LeftButton);
  EXPECT_EQ(window->MsgInput->Text(), "stays");
  EXPECT_TRUE(window->MsgView->Lines().isEmpty());
  EXPECT_TRUE(script.errors.isEmpty());
}

}  // namespace
}  // namespace nb::test
