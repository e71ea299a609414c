#pragma once
// What part of a memo's text is in sight, read from where the memo paints it.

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

// The number of the line at the top of the visible area.
inline int TopLine(const TMemo& memo) { return memo.cursorForPosition(QPoint(1, 1)).blockNumber(); }

}  // namespace nb::test
