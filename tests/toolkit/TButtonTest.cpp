#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "app/toolkit/TButton.h"

namespace nb {
namespace {

// A button and a field beside it in a window of their own.
class FocusedButton : public ::testing::Test {
 protected:
  FocusedButton() {
    QObject::connect(&button_, &QPushButton::clicked, &button_, [this] { ++clicks_; });
    field_.setGeometry(0, 0, 100, 20);
    button_.setGeometry(0, 25, 80, 25);
    window_.resize(110, 60);
  }

  void SetUp() override {
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  QWidget window_;
  QLineEdit field_{&window_};
  TButton button_{QStringLiteral("&Post"), &window_};
  int clicks_ = 0;
};

struct KeyCase {
  const char* name;
  bool onTheButton;  // else the field has the focus
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int clicks;
};

TEST_F(FocusedButton, SpaceAndEnterPressItWhileItHasTheFocusOnly) {
  const KeyCase cases[] = {
      {"Space", true, Qt::Key_Space, Qt::NoModifier, 1},
      {"Enter", true, Qt::Key_Return, Qt::NoModifier, 1},
      {"keypad Enter", true, Qt::Key_Enter, Qt::KeypadModifier, 1},
      {"Shift+Enter", true, Qt::Key_Return, Qt::ShiftModifier, 0},
      {"Enter in the field", false, Qt::Key_Return, Qt::NoModifier, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* focus = c.onTheButton ? static_cast<QWidget*>(&button_) : &field_;
    focus->setFocus();
    ASSERT_TRUE(focus->hasFocus());
    clicks_ = 0;

    QTest::keyClick(focus, c.key, c.modifiers);

    EXPECT_EQ(clicks_, c.clicks);
  }
}

// Qt's style draws the focus on a button once the keys have moved the focus
// in its window, as Tab does; the button must not lose that look.
TEST_F(FocusedButton, TabbingToItShowsTheFocus) {
  field_.setFocus();
  ASSERT_TRUE(field_.hasFocus());
  const QImage unfocused = button_.grab().toImage();

  QTest::keyClick(&field_, Qt::Key_Tab);
  QTRY_VERIFY(button_.hasFocus());

  EXPECT_FALSE(button_.grab().toImage() == unfocused);
}

}  // namespace
}  // namespace nb
