// The conversation view, the input and the user list show that they have
// the keyboard focus.

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "app/toolkit/FocusFrame.h"
#include "app/toolkit/TListBox.h"
#include "app/toolkit/TMemo.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;

// Whether every pixel of the image's outer ring, FocusFrame::Width wide, has
// the colour.
bool RingIs(const QImage& image, QRgb color) {
  // Every pixel is visited, but only those within Width of any edge are checked. If Width were 2
  // on a 120x80 grab, columns 0–1 and 118–119 and rows 0–1 and 78–79 would count. An image
  // narrower than twice the width is all ring.
  const int w = FocusFrame::Width;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool onRing = x < w || y < w || x >= image.width() - w || y >= image.height() - w;
      if (onRing && image.pixel(x, y) != color) return false;
    }
  }
  return true;
}

// Each factory parents the control to the window and hands back ownership. The unique_ptr in the
// test loop deletes the control at the end of its pass, so the next control has the window to
// itself.
std::unique_ptr<QWidget> ReadOnlyMemo(QWidget* window) {
  auto memo = std::make_unique<TMemo>(window);
  memo->SetReadOnly(true);
  for (int i = 0; i < 30; ++i) memo->Add(u"entry %1"_s.arg(i));
  return memo;
}

std::unique_ptr<QWidget> EditableMemo(QWidget* window) {
  auto memo = std::make_unique<TMemo>(window);
  memo->setPlainText(u"typed"_s);
  return memo;
}

std::unique_ptr<QWidget> ListBox(QWidget* window) {
  auto list = std::make_unique<TListBox>(window);
  for (const QString& name : {u"alice"_s, u"bob"_s, u"carol"_s}) list->Add(name);
  return list;
}

// Pairs a trace name with a factory, so one test body runs for each kind of control.
struct Control {
  const char* name;
  std::function<std::unique_ptr<QWidget>(QWidget*)> make;
};

// A window with a field that has the focus until Tab moves it on.
class FocusShown : public ::testing::Test {
 protected:
  void SetUp() override {
    // The field sits below the 120x80 area where each control is placed, so the two never overlap.
    field_.setGeometry(0, 90, 120, 20);
    window_.resize(130, 120);
    window_.show();
    window_.activateWindow();
    // Focus changes and key clicks need an active window, so each test starts only once the window
    // system has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  QWidget window_;
  QLineEdit field_{&window_};
};

TEST_F(FocusShown, MemosAndTheListDrawTheirFrameInTheHighlightColourWhileFocused) {
  const Control controls[] = {
      {"read-only memo", ReadOnlyMemo},
      {"editable memo", EditableMemo},
      {"list box", ListBox},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<QWidget> control = c.make(&window_);
    control->setGeometry(0, 0, 120, 80);
    control->show();
    // Tab from the field must land on this control, so the order is set again for each new control
    // before the key is sent.
    QWidget::setTabOrder(&field_, control.get());
    field_.setFocus();
    QTRY_VERIFY(field_.hasFocus());
    const QRgb highlight = control->palette().color(QPalette::Highlight).rgb();
    const QImage unfocused = control->grab().toImage();
    // The unfocused picture serves twice: it shows the ring is not already the highlight colour,
    // and it is compared again once the focus leaves.
    ASSERT_FALSE(RingIs(unfocused, highlight));

    QTest::keyClick(&field_, Qt::Key_Tab);
    QTRY_VERIFY(control->hasFocus());
    EXPECT_TRUE(RingIs(control->grab().toImage(), highlight));

    field_.setFocus();
    QTRY_VERIFY(!control->hasFocus());
    // Pixel equality with the earlier grab shows the frame leaves nothing behind when the focus
    // goes.
    EXPECT_TRUE(control->grab().toImage() == unfocused);
  }
}

TEST_F(FocusShown, ClicksPassThroughTheFrame) {
  TListBox list(&window_);
  for (const QString& name : {u"alice"_s, u"bob"_s, u"carol"_s}) list.Add(name);
  list.setGeometry(0, 0, 120, 80);
  list.show();
  list.setFocus();
  QTRY_VERIFY(list.hasFocus());

  // Through the window, which finds the widget under the pointer.
  const QRect item = list.visualItemRect(list.item(2));
  // The click is sent to the window handle at the item's centre, mapped from the viewport to the
  // window. It goes through Qt's search for the widget under the pointer, so it reaches the list
  // only if nothing lying above it takes the click.
  QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {},
                    list.viewport()->mapTo(&window_, item.center()));
  EXPECT_EQ(list.currentRow(), 2);
}

}  // namespace
}  // namespace nb
