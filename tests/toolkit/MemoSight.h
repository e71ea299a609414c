#pragma once
// What part of a memo's text is in sight, read from where the memo paints it.

#include <QImage>
#include <QPoint>
#include <QTextBlock>
#include <QTextCursor>

#include "app/toolkit/TMemo.h"

namespace nb::test {

// The last row of the newest entry (the line before the empty last one) lies
// wholly inside the visible area.
inline bool NewestLineInSight(const TMemo& memo) {
  QTextCursor newest(memo.document()->lastBlock().previous());
  newest.movePosition(QTextCursor::EndOfBlock);
  return memo.viewport()->rect().contains(memo.cursorRect(newest));
}

// The text in sight as the memo paints it, without what lies over it. Equal
// pictures mean the view has not moved: the scroll bar's value is no measure
// of that, as Qt counts one row for each line it has not laid out yet.
inline QImage InSight(const TMemo& memo) { return memo.viewport()->grab().toImage(); }

// The number of the line at the top of the visible area.
inline int TopLine(const TMemo& memo) { return memo.cursorForPosition(QPoint(1, 1)).blockNumber(); }

}  // namespace nb::test
