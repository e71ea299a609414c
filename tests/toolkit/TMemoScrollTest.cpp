// Where a read-only memo, the conversation view, stands as lines come in,
// as its size changes and as the user scrolls it with the keys.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "FilledView.h"
#include "MemoSight.h"
#include "app/toolkit/TMemo.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;
using test::FilledView;
using test::NewestLineInSight;
using test::TopLine;

// Narrower and wider wrap the lines anew; lower and taller change how many
// rows fit.
struct Resize {
  const char* name;
  QSize size;
};
const Resize kResizes[] = {
    {"narrower", {70, 80}},     {"wider", {300, 80}},
    {"lower", {300, 40}},       {"narrower and taller", {120, 200}},
    {"both smaller", {60, 45}}, {"back", {120, 80}},
};

TEST_F(FilledView, TheNewestLineStaysInSightThroughResizes) {
  for (const Resize& resize : kResizes) {
    SCOPED_TRACE(resize.name);
    view_.resize(resize.size);
    EXPECT_TRUE(NewestLineInSight(view_));
    view_.Add(u"one more"_s);
    EXPECT_TRUE(NewestLineInSight(view_));
  }
}

TEST_F(FilledView, AViewScrolledBackWithTheKeysKeepsItsTopLine) {
  ScrollBack();
  const int top = TopLine(view_);
  view_.Add(u"one more"_s);
  EXPECT_EQ(TopLine(view_), top);
  for (const Resize& resize : kResizes) {
    SCOPED_TRACE(resize.name);
    view_.resize(resize.size);
    EXPECT_EQ(TopLine(view_), top);
    view_.Add(u"one more"_s);
    EXPECT_EQ(TopLine(view_), top);
    EXPECT_FALSE(NewestLineInSight(view_));
  }
}

TEST_F(FilledView, ScrollToEndBringsBackTheNewestLineAndTheViewFollowsAgain) {
  ScrollBack();
  view_.ScrollToEnd();
  EXPECT_TRUE(NewestLineInSight(view_));
  view_.Add(u"followed again"_s);
  EXPECT_TRUE(NewestLineInSight(view_));
}

struct EndKey {
  const char* name;
  Qt::KeyboardModifiers modifiers;
  Qt::Key key;
  bool toTheEnd;  // else to the start
};

TEST_F(FilledView, HomeAndEndWithOrWithoutCtrlGoToTheStartAndTheEnd) {
  const EndKey keys[] = {
      {"Ctrl+End", Qt::ControlModifier, Qt::Key_End, true},
      {"End", Qt::NoModifier, Qt::Key_End, true},
      {"Ctrl+Home", Qt::ControlModifier, Qt::Key_Home, false},
      {"Home", Qt::NoModifier, Qt::Key_Home, false},
  };
  for (const EndKey& k : keys) {
    SCOPED_TRACE(k.name);
    QScrollBar* bar = view_.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    ASSERT_FALSE(NewestLineInSight(view_));
    ASSERT_NE(TopLine(view_), 0);
    QTest::keyClick(&view_, k.key, k.modifiers);
    if (k.toTheEnd) {
      EXPECT_TRUE(NewestLineInSight(view_));
      view_.Add(u"followed again"_s);  // at the end, the view follows new lines
      EXPECT_TRUE(NewestLineInSight(view_));
    } else {
      EXPECT_EQ(TopLine(view_), 0);
    }
  }
}

}  // namespace
}  // namespace nb
