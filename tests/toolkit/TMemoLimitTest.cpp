// A conversation view that keeps only its newest lines.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "FilledView.h"
#include "MemoSight.h"
#include "QtPrinters.h"
#include "app/toolkit/TMemo.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;
using test::InSight;
using test::NewestLineInSight;
using test::TopLine;

constexpr int kLimit = 50;

class LimitedView : public test::FilledView {
 protected:
  // The text of the entries numbered from first up to last, as Text() gives
  // it; the fixture's entries are 0 to 199.
  static QString Entries(int first, int last) {
    QString text;
    for (int i = first; i <= last; ++i) {
      text += EntryText(i) + u"\r\n"_s;
    }
    return text;
  }

  static QString EntryText(int i) {
    return u"entry %1 with enough words to wrap at this width"_s.arg(i);
  }

  void AddEntries(int first, int last) {
    for (int i = first; i <= last; ++i) {
      view_.Add(EntryText(i));
    }
  }
};

TEST_F(LimitedView, KeepsTheNewestLinesAndFollowsTheEnd) {
  view_.SetMaxLines(kLimit);
  EXPECT_EQ(view_.Text(), Entries(150, 199));
  EXPECT_TRUE(NewestLineInSight(view_));

  AddEntries(200, 229);
  view_.AddMany({EntryText(230), EntryText(231)});
  EXPECT_EQ(view_.Text(), Entries(182, 231));
  EXPECT_TRUE(view_.Lines().constFirst().startsWith(u"entry 182 "_s));
  EXPECT_TRUE(NewestLineInSight(view_));

  view_.SetMaxLines(0);  // keeps all again
  AddEntries(232, 331);
  EXPECT_EQ(view_.Text(), Entries(182, 331));
}

TEST_F(LimitedView, AViewScrolledBackKeepsItsRowsInSightWhileTheyAreKept) {
  ScrollBack();
  const int topEntry = TopLine(view_);
  ASSERT_GT(topEntry, 200 - kLimit + 10);  // kept through the first drops below
  const QImage inSight = InSight(view_);

  view_.SetMaxLines(kLimit);  // drops 150 lines at once
  EXPECT_TRUE(InSight(view_) == inSight);
  AddEntries(200, 209);  // ten at a time, one by one
  EXPECT_TRUE(InSight(view_) == inSight);
  EXPECT_EQ(view_.Text(), Entries(160, 209));
  EXPECT_FALSE(NewestLineInSight(view_));

  // Once the rows in sight are dropped, the oldest line kept is at the top.
  AddEntries(210, topEntry + kLimit);
  EXPECT_EQ(TopLine(view_), 0);
  EXPECT_FALSE(NewestLineInSight(view_));
}

}  // namespace
}  // namespace nb
