// What the user has selected in the conversation view while lines come in.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTextCursor>

#include "FilledView.h"
#include "MemoSight.h"
#include "QtPrinters.h"
#include "app/toolkit/TMemo.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;
using test::FilledView;
using test::InSight;
using test::NewestLineInSight;

constexpr int kEnd = -1;  // the end of the text as it was before the lines came

struct SelectionCase {
  const char* name;
  bool ctrlA;  // selected with the keys, else set from code
  int anchor;
  int position;
};

TEST_F(FilledView, LinesAddedLeaveTheSelectionOnTheTextItCoveredAndTheViewWhereItWas) {
  const SelectionCase cases[] = {
      {"all, with Ctrl+A", true, 0, kEnd},
      {"up to the end", false, 100, kEnd},
      {"from the end back", false, kEnd, 100},
      {"elsewhere", false, 10, 30},
      {"none, the cursor at the end", false, kEnd, kEnd},
      {"none, the cursor at the start", false, 0, 0},
  };
  for (const SelectionCase& c : cases) {
    for (const bool scrolledBack : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (scrolledBack ? ", scrolled back" : ", at the end"));
      const int end = view_.document()->characterCount() - 1;
      if (c.ctrlA) {
        QTest::keyClick(&view_, Qt::Key_A, Qt::ControlModifier);
      } else {
        QTextCursor cursor(view_.document());
        cursor.setPosition(c.anchor == kEnd ? end : c.anchor);
        cursor.setPosition(c.position == kEnd ? end : c.position, QTextCursor::KeepAnchor);
        view_.setTextCursor(cursor);
      }
      if (scrolledBack) {
        ScrollBack();
      } else {
        view_.ScrollToEnd();
      }
      // Values: a copy of the memo's cursor would move along with it.
      const int anchor = view_.textCursor().anchor();
      const int position = view_.textCursor().position();
      const QString selected = view_.textCursor().selectedText();
      ASSERT_EQ(selected.isEmpty(), c.anchor == c.position);
      const QImage inSight = InSight(view_);

      view_.Add(u"one more"_s);
      view_.AddMany({u"and"_s, u"two more"_s});

      EXPECT_EQ(view_.textCursor().anchor(), anchor);
      EXPECT_EQ(view_.textCursor().position(), position);
      // Not printed: it may hold the whole conversation.
      EXPECT_TRUE(view_.textCursor().selectedText() == selected)
          << view_.textCursor().selectedText().size() << " characters selected, not "
          << selected.size();
      if (scrolledBack) {
        EXPECT_TRUE(InSight(view_) == inSight);
      } else {
        EXPECT_TRUE(NewestLineInSight(view_));
      }
    }
  }
}

}  // namespace
}  // namespace nb
