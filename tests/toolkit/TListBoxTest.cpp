/*
 * Exercises the list box's string interface on a fixture holding four names in a fixed order, two
 * of them equal but for case. Lookups, replacement, deletion, out-of-range failures and row height
 * are each checked against that fixed content, which the constructor builds before every test.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <stdexcept>

#include "QtPrinters.h"
#include "app/toolkit/TListBox.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;

class UserList : public ::testing::Test {
 protected:
  UserList() {
    // "Alice" and "alice" at rows 0 and 3 let IndexOf show it returns the first match; "Äpfel"
    // tests case folding beyond ASCII.
    for (const QString& name : {u"Alice"_s, u"bob"_s, u"Äpfel"_s, u"alice"_s}) {
      list_.Add(name);
    }
  }

  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < list_.Count(); ++i) {
      items.append(list_.Item(i));
    }
    return items;
  }

  TListBox list_;
};

struct FindCase {
  QString text;
  int index;
};

TEST_F(UserList, IndexOfFindsTheFirstTextEqualIgnoringCase) {
  // "Apfel" misses "Äpfel", so the umlaut is compared and not stripped. Prefixes, a trailing space
  // and the empty text find nothing.
  const FindCase cases[] = {
      {u"alice"_s, 0},  {u"ALICE"_s, 0}, {u"BoB"_s, 1},   {u"äpfel"_s, 2}, {u"ÄPFEL"_s, 2},
      {u"Apfel"_s, -1}, {u"bo"_s, -1},   {u"bob "_s, -1}, {u""_s, -1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(list_.IndexOf(c.text), c.index);
  }
}

TEST_F(UserList, SetItemReplacesTheTextAndKeepsTheSelection) {
  list_.setCurrentRow(1);

  list_.SetItem(1, u"Carol"_s);

  EXPECT_EQ(Items(), (QStringList{u"Alice"_s, u"Carol"_s, u"Äpfel"_s, u"alice"_s}));
  EXPECT_EQ(list_.currentRow(), 1);
  EXPECT_TRUE(list_.item(1)->isSelected());
}

TEST_F(UserList, DeleteOfMinusOneDoesNothing) {
  // IndexOf gives -1 for an absent name, and Delete treats that as a no-op, so a lookup can be
  // passed straight in.
  list_.Delete(list_.IndexOf(u"Dave"_s));
  EXPECT_EQ(list_.Count(), 4);

  list_.Delete(list_.IndexOf(u"ALICE"_s));
  EXPECT_EQ(Items(), (QStringList{u"bob"_s, u"Äpfel"_s, u"alice"_s}));
}

TEST_F(UserList, AnIndexOutsideTheListFails) {
  // Count is 4, so 4 is the first index past the end.
  EXPECT_THROW(list_.Delete(4), std::out_of_range);
  EXPECT_THROW(list_.SetItem(-2, u"x"_s), std::out_of_range);
  try {
    list_.Item(7);
    FAIL() << "no failure";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds (7)");
  }
  // The failed calls leave all four items in place.
  EXPECT_EQ(list_.Count(), 4);
}

TEST_F(UserList, RowsAre13PixelsHigh) {
  list_.resize(80, 150);
  list_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));

  EXPECT_EQ(list_.visualItemRect(list_.item(0)).height(), 13);
  EXPECT_EQ(list_.visualItemRect(list_.item(1)).top(),
            list_.visualItemRect(list_.item(0)).top() + 13);
}

}  // namespace
}  // namespace nb
