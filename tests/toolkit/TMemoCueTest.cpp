// The button that tells a reader scrolled back in the conversation view that
// newer lines are below.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "FilledView.h"
#include "MemoSight.h"
#include "app/toolkit/TMemo.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;
using test::InSight;
using test::NewestLineInSight;

// Counts the times a widget is shown, however briefly.
class ShowCounter : public QObject {
 public:
  // Counting Show events catches a show followed by a hide within one call, which a later
  // isVisible check would miss. Every event is passed on unchanged.
  explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shown;
    return QObject::eventFilter(watched, event);
  }
  int shown = 0;
};

// Twice the fixture's 120-pixel width, giving the cue room inside the viewport.
constexpr QSize kSize(240, 80);

class NewerLinesCue : public test::FilledView {
 protected:
  void SetUp() override {
    FilledView::SetUp();
    view_.resize(kSize);  // room for the cue
    // The window is activated so that SetFocus really takes the focus, which the click test later
    // checks is kept.
    view_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view_));
    view_.SetFocus();
  }

  QAbstractButton* Cue() const { return view_.NewerLinesCue(); }
};

TEST_F(NewerLinesCue, ShowsWhileScrolledBackAsLinesComeAndAClickGoesToTheNewest) {
  ScrollBack();
  EXPECT_TRUE(Cue()->isVisible());
  // The cue lies wholly within the viewport, clear of the frame and the scroll bar.
  EXPECT_TRUE(view_.viewport()->geometry().contains(Cue()->geometry()));
  const QImage inSight = InSight(view_);

  view_.Add(u"one more"_s);
  view_.AddMany({u"and"_s, u"two more"_s});
  EXPECT_TRUE(Cue()->isVisible());
  // An unchanged picture shows the added lines neither scrolled the view nor repainted what is in
  // sight.
  EXPECT_TRUE(InSight(view_) == inSight);
  EXPECT_FALSE(NewestLineInSight(view_));

  // Through the window, which finds the widget under the pointer.
  QTest::mouseClick(view_.windowHandle(), Qt::LeftButton, {},
                    Cue()->mapTo(&view_, Cue()->rect().center()));
  EXPECT_TRUE(NewestLineInSight(view_));
  EXPECT_FALSE(Cue()->isVisible());
  EXPECT_TRUE(view_.hasFocus());  // the click left the focus where it was
  // NoFocus is why the focus stays in the view after the click.
  EXPECT_EQ(Cue()->focusPolicy(), Qt::NoFocus);
}

TEST_F(NewerLinesCue, LinesArrivingAtTheEndNeverShowIt) {
  // Twenty single adds, a batch and a resize that rewraps the lines each keep the view at the end,
  // so the counter must stay at zero; even a brief show would count.
  const ShowCounter counter(Cue());
  for (int i = 0; i < 20; ++i) {
    view_.Add(u"one more"_s);
  }
  view_.AddMany({u"and"_s, u"two more"_s});
  view_.resize(300, 60);
  view_.Add(u"one more"_s);
  EXPECT_TRUE(NewestLineInSight(view_));
  EXPECT_EQ(counter.shown, 0);
}

struct BackToTheEnd {
  const char* name;
  std::function<void(TMemo&)> action;
};

TEST_F(NewerLinesCue, GoesWheneverTheNewestLineComesIntoSight) {
  // Builds an action that presses one key a number of times. Ten PageDowns exceed the five PageUps
  // and one Up that ScrollBack uses.
  const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
    return [=](TMemo& view) {
      for (int i = 0; i < times; ++i) QTest::keyClick(&view, k, modifiers);
    };
  };
  const BackToTheEnd actions[] = {
      {"End", key(Qt::Key_End)},
      {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier)},
      {"PageDown until the end", key(Qt::Key_PageDown, Qt::NoModifier, 10)},
      {"a resize that shows all below the top", [](TMemo& view) { view.resize(2000, 400); }},
      // Only the empty row after the last line break is out of sight.
      {"one row short of the end",
       [](TMemo& view) {
         // Going to the end first lets maximum() reflect the fully laid-out text before the bar
         // steps one row back.
         view.ScrollToEnd();
         view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() - 1);
       }},
  };
  for (const BackToTheEnd& a : actions) {
    SCOPED_TRACE(a.name);
    // One action resizes the view, so each pass restores the size and starts from the end before
    // scrolling back.
    view_.resize(kSize);
    view_.ScrollToEnd();
    ScrollBack();
    ASSERT_TRUE(Cue()->isVisible());

    a.action(view_);
    EXPECT_TRUE(NewestLineInSight(view_));
    EXPECT_FALSE(Cue()->isVisible());
    // A line added after each action shows the view follows again and the cue stays hidden.
    view_.Add(u"followed"_s);
    EXPECT_TRUE(NewestLineInSight(view_));
    EXPECT_FALSE(Cue()->isVisible());
  }
}

TEST_F(NewerLinesCue, AnEditableMemoNeverShowsIt) {
  ScrollBack();
  ASSERT_TRUE(Cue()->isVisible());
  // Making the memo editable hides the cue at once. After a jump to the top, a new line still does
  // not bring it back.
  view_.SetReadOnly(false);
  EXPECT_FALSE(Cue()->isVisible());
  view_.verticalScrollBar()->setValue(0);
  view_.Add(u"one more"_s);
  EXPECT_FALSE(Cue()->isVisible());
}

}  // namespace
}  // namespace nb
