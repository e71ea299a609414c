/*
 * Checks how a message becomes the error box's text, and that a handler wrapped by Guarded shows
 * its failure in a message box while the program keeps running. The first test feeds ErrorBoxText
 * a table of messages. The fixture wires a button's clicked signal through Guarded. Its
 * ModalBoxCloser, which lives as long as the fixture, records and closes each box the clicks
 * raise, and the tests read that record afterwards.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <stdexcept>
#include <string>

#include "ModalBoxCloser.h"
#include "QtPrinters.h"
#include "app/toolkit/ErrorBox.h"

namespace nb {
namespace {

using test::ModalBoxCloser;
using test::ShownBox;
using namespace Qt::StringLiterals;

struct TextCase {
  std::string message;
  QString shown;
};

// A full stop is added only when the last byte is above 46, where '-' is 45 and '/' is 47. An
// empty message, a closing line break and a closing full stop stay as they are.
TEST(ErrorBox, AddsAFullStopOnlyAfterALastByteAbove46) {
  const TextCase cases[] = {
      {"Connection Closed Gracefully.", u"Connection Closed Gracefully."_s},
      {"Not Connected", u"Not Connected."_s},
      {"Socket Error # 10061\r\nConnection refused.",
       u"Socket Error # 10061\r\nConnection refused."_s},
      {"", u""_s},
      {"ends in a line break\r\n", u"ends in a line break\r\n"_s},
      {"code 45 -", u"code 45 -"_s},
      {"code 47 /", u"code 47 /."_s},
      {"Error 0", u"Error 0."_s},
      // The message is 8-bit text; its last byte decides.
      {"Gr\xC3\xBC\xC3\x9F", u"Grüß."_s},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorBoxText(c.message), c.shown);
  }
}

class GuardedHandler : public ::testing::Test {
 protected:
  // A window button wired the way every window wires its handlers.
  void Wire(std::function<void()> handler) {
    // The button is both the sender and the context object, so the connection ends with it;
    // Guarded receives the button along with the handler.
    QObject::connect(&button_, &QPushButton::clicked, &button_,
                     [this, handler] { Guarded(&button_, handler); });
    button_.show();
    // Waiting here means the clicks below land on a button the window system really shows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button_));
  }

  void Click() { QTest::mouseClick(&button_, Qt::LeftButton); }

  QPushButton button_{QStringLiteral("Post")};
  ModalBoxCloser closer_;
};

TEST_F(GuardedHandler, ShowsTheFailureInTheErrorBoxAndTheProgramGoesOn) {
  int ranUpToTheFailure = 0;
  Wire([&] {
    ++ranUpToTheFailure;
    throw std::runtime_error("Not Connected");
  });

  // The second click needs the first box to have closed and the event loop to go on, so two runs
  // and two boxes prove the program survived the first failure.
  Click();
  Click();

  EXPECT_EQ(ranUpToTheFailure, 2);
  ASSERT_EQ(closer_.Shown().size(), 2);
  const ShownBox& box = closer_.Shown().front();
  EXPECT_EQ(box.caption, u"Natterbox"_s);
  // "Not Connected" ends in 'd', above 46, so ErrorBoxText's rule adds the full stop.
  EXPECT_EQ(box.text, u"Not Connected."_s);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.modality, Qt::ApplicationModal);
}

TEST_F(GuardedHandler, ShowsAFixedTextForAFailureThatIsNoStdException) {
  // An int carries no message, so the box falls back to a fixed text.
  Wire([] { throw 42; });

  Click();

  ASSERT_EQ(closer_.Shown().size(), 1);
  EXPECT_EQ(closer_.Shown().front().text, u"Unknown error."_s);
}

}  // namespace
}  // namespace nb
