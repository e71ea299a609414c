/*
 * Tests how TSpinEdit reads its text as a value, when it clamps that text to MinValue..MaxValue,
 * how it steps by keys and arrow buttons, and which typed or pasted characters it keeps. The
 * fixture puts the spin edit and a second line edit in one window so that Tab has somewhere to
 * move the focus. Table tests loop over cases under SCOPED_TRACE, so a failing row names its
 * input. Tests that need real focus call ShowWithFocusInSpin first, and the others work on the
 * hidden widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "QtPrinters.h"
#include "app/toolkit/TSpinEdit.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;

// A port field as the address dialog has it, except that MinValue is not 0,
// so that a text read as MinValue differs from a text read as 0.
class SpinEditField : public ::testing::Test {
 protected:
  SpinEditField() {
    spin_.MinValue = 7;
    spin_.MaxValue = 65535;
    spin_.setGeometry(4, 4, 57, 22);
    other_.setGeometry(4, 30, 57, 22);
    window_.resize(70, 60);
  }

  void ShowWithFocusInSpin() {
    window_.show();
    window_.activateWindow();
    // Focus can only be set inside an active window, so the wait must succeed before setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    spin_.setFocus();
    ASSERT_TRUE(spin_.hasFocus());
  }

  // Clearing first makes each case start from an empty field, and keyClicks sends single key
  // events, so the text passes through the edit's key filter, which setText skips.
  void Type(const QString& text) {
    spin_.clear();
    QTest::keyClicks(&spin_, text);
  }

  // The arrows are found by object name, so a renamed child makes this null, which the arrow test
  // asserts against.
  QToolButton* Arrow(const char* name) { return spin_.findChild<QToolButton*>(name); }

  QWidget window_;
  TSpinEdit spin_{&window_};
  QLineEdit other_{&window_};
};

struct ReadCase {
  QString text;
  int value;
};

TEST_F(SpinEditField, ReadsTheTextAsASignedIntegerWithoutClamping) {
  // Leading whitespace is skipped, and "$", "x" or "0x" mark hex, so "$1F" reads as 31. A trailing
  // space, a bare prefix or a value outside int reads as MinValue 7. Int's minimum is written as
  // -2147483647 - 1 because the literal 2147483648 is not an int.
  const ReadCase cases[] = {
      {u""_s, 7},
      {u"  12"_s, 12},
      {u"\t12"_s, 12},
      {u"12 "_s, 7},
      {u"0"_s, 0},
      {u"-5"_s, -5},
      {u"+9"_s, 9},
      {u"70000"_s, 70000},
      {u"$1F"_s, 31},
      {u"x1f"_s, 31},
      {u"0x1F"_s, 31},
      {u"0X1f"_s, 31},
      {u"-0x10"_s, -16},
      {u"+$10"_s, 16},
      {u" -x10"_s, -16},
      {u"$"_s, 7},
      {u"0x"_s, 7},
      {u"1F"_s, 7},
      {u"abc"_s, 7},
      {u"12abc"_s, 7},
      {u"- 5"_s, 7},
      {u"+-5"_s, 7},
      {u"1.5"_s, 7},
      {u"2147483647"_s, 2147483647},
      {u"-2147483648"_s, -2147483647 - 1},
      {u"2147483648"_s, 7},
      {u"$7FFFFFFF"_s, 2147483647},
      {u"$80000000"_s, 7},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    spin_.setText(c.text);
    EXPECT_EQ(spin_.Value(), c.value);
    // Reading the value never rewrites the text.
    EXPECT_EQ(spin_.text(), c.text);
  }
}

struct EditCase {
  const char* name;
  QString typed;
  QString afterFocusMovesOn;
};

TEST_F(SpinEditField, ClampsOnlyWhenTheFocusMovesToAnotherControlOfTheWindow) {
  const EditCase cases[] = {
      {"above the range", u"70000"_s, u"65535"_s},
      {"below the range", u"-5"_s, u"7"_s},
      {"in the range", u"+12"_s, u"+12"_s},
      {"no number reads as MinValue", u"-"_s, u"-"_s},
  };
  ShowWithFocusInSpin();
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    spin_.setFocus();
    Type(c.typed);
    EXPECT_EQ(spin_.text(), c.typed);

    QTest::keyClick(&spin_, Qt::Key_Tab);

    ASSERT_TRUE(other_.hasFocus());
    // Text that holds no number stays unchanged rather than being replaced by MinValue.
    EXPECT_EQ(spin_.text(), c.afterFocusMovesOn);
  }
}

TEST_F(SpinEditField, KeepsTheTextWhenTheFocusGoesToAnotherWindow) {
  ShowWithFocusInSpin();
  Type(u"70000"_s);

  QWidget otherWindow;
  otherWindow.show();
  otherWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));

  // Losing focus to another window is not a clamp trigger, so Value still returns the unclamped
  // 70000.
  EXPECT_FALSE(spin_.hasFocus());
  EXPECT_EQ(spin_.text(), u"70000"_s);
  EXPECT_EQ(spin_.Value(), 70000);
}

struct StepCase {
  QString text;
  int key;
  QString stepped;
};

TEST_F(SpinEditField, StepsByOneWithinTheRangeWithTheUpAndDownKeys) {
  // A step starts from the read value, clamps, then writes decimal text. "$1F" becomes 32, "70000"
  // down becomes 65535 rather than 69999, and "abc" reads as 7, so up gives 8.
  const StepCase cases[] = {
      {u"12"_s, Qt::Key_Up, u"13"_s},       {u"12"_s, Qt::Key_Down, u"11"_s},
      {u"$1F"_s, Qt::Key_Up, u"32"_s},      {u"70000"_s, Qt::Key_Down, u"65535"_s},
      {u"65535"_s, Qt::Key_Up, u"65535"_s}, {u"7"_s, Qt::Key_Down, u"7"_s},
      {u"-5"_s, Qt::Key_Up, u"7"_s},        {u"abc"_s, Qt::Key_Up, u"8"_s},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    spin_.setText(c.text);
    QTest::keyClick(&spin_, static_cast<Qt::Key>(c.key));
    EXPECT_EQ(spin_.text(), c.stepped);
  }
}

TEST_F(SpinEditField, StepsWithTheArrowsAndKeepsTheFocusInTheField) {
  ShowWithFocusInSpin();
  Type(u"70000"_s);
  QToolButton* up = Arrow("up");
  QToolButton* down = Arrow("down");
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);

  // The first click only clamps 70000 to 65535, and the second steps to 65534.
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(spin_.text(), u"65535"_s);
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(spin_.text(), u"65534"_s);
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(spin_.text(), u"65535"_s);
  EXPECT_TRUE(spin_.hasFocus());
}

TEST_F(SpinEditField, SetValueClamps) {
  spin_.SetValue(70000);
  EXPECT_EQ(spin_.text(), u"65535"_s);
  spin_.SetValue(-1);
  EXPECT_EQ(spin_.text(), u"7"_s);
  spin_.SetValue(4000);
  EXPECT_EQ(spin_.text(), u"4000"_s);
}

TEST_F(SpinEditField, RefusesTypedCharactersOtherThanDigitsSignsAndTheDecimalSeparator) {
  ShowWithFocusInSpin();
  const QString decimal = spin_.locale().decimalPoint();

  // Spaces, "$", "x", "#" and ";" are dropped while typing, so hex can only arrive by pasting.
  Type(u"1a2$x -+ 3"_s + decimal + u"4#;"_s);

  EXPECT_EQ(spin_.text(), u"12-+3"_s + decimal + u"4"_s);
}

TEST_F(SpinEditField, TakesPastedTextAsItIs) {
  ShowWithFocusInSpin();
  Type(u"1"_s);
  QApplication::clipboard()->setText(u" $1F x"_s);

  // A paste bypasses the key filter and inserts the clipboard text at the cursor after "1".
  QTest::keyClick(&spin_, Qt::Key_V, Qt::ControlModifier);

  EXPECT_EQ(spin_.text(), u"1 $1F x"_s);
}

}  // namespace
}  // namespace nb
