#pragma once
// A read-only memo, as the conversation view is, in a window of its own and
// holding far more wrapped lines than it shows.

#include <gtest/gtest.h>

#include <QTest>

#include "MemoSight.h"
#include "app/toolkit/TMemo.h"

namespace nb::test {

class FilledView : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.SetReadOnly(true);
    view_.resize(120, 80);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    for (int i = 0; i < 200; ++i) {
      view_.Add(QStringLiteral("entry %1 with enough words to wrap at this width").arg(i));
    }
    ASSERT_TRUE(NewestLineInSight(view_));
  }

  // Back a few pages, as a reader does with the keys.
  void ScrollBack() {
    for (int i = 0; i < 5; ++i) QTest::keyClick(&view_, Qt::Key_PageUp);
    QTest::keyClick(&view_, Qt::Key_Up);
    ASSERT_FALSE(NewestLineInSight(view_));
  }

  TMemo view_;
};

}  // namespace nb::test
