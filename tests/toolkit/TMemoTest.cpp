/*
 * Tests the memo's text model and input handling in a shown window. It covers Lines() as the rows
 * painted at the current width, Text() with CR LF at line breaks, and Add and AddMany appending
 * whole lines. It also covers Enter, Tab, and the view following added lines. The fixture places
 * the memo and a line edit in one activated window. RowsOnScreen rebuilds the painted rows from
 * cursor rectangles alone, an independent check of Lines().
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWidget>
#include <string>
#include <vector>

#include "QtPrinters.h"
#include "app/toolkit/TMemo.h"

namespace nb {
namespace {

using namespace Qt::StringLiterals;

// A memo shown in a window of its own beside a field that can take the focus.
class ShownMemo : public ::testing::Test {
 protected:
  ShownMemo() {
    memo_.setGeometry(0, 0, 120, 80);
    other_.setGeometry(0, 90, 120, 20);
    // The window is 130x120, so the 120x80 memo and the field below it at y 90 both fit without
    // overlapping.
    window_.resize(130, 120);
  }

  void SetUp() override {
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // The rows as the memo paints them, found without its line layout: the
  // characters that the memo puts at the same height share a row.
  QStringList RowsOnScreen() {
    // Walks each block one character at a time; a change in the cursor rectangle's top starts a
    // new row. For example, if "ab cd" wraps after "ab ", the 'c' has a greater top, so "ab " is
    // one row and "cd" the next.
    QStringList rows;
    const QTextDocument* doc = memo_.document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
      QString row;
      int rowTop = -1;
      // A block's length() counts its closing separator, so the loop stops one short to leave that
      // out.
      for (int i = 0; i < block.length() - 1; ++i) {
        QTextCursor at(block);
        at.setPosition(block.position() + i);
        const int top = memo_.cursorRect(at).top();
        if (i > 0 && top != rowTop) {
          rows.append(row);
          row.clear();
        }
        rowTop = top;
        row += block.text().at(i);
      }
      // Every block adds its last row, even an empty one, so an empty block yields an empty row.
      rows.append(row);
    }
    // Dropped to match Lines(), which leaves out an empty last row. An empty document thus gives
    // no rows.
    if (rows.constLast().isEmpty()) {
      rows.removeLast();
    }
    return rows;
  }

  QWidget window_;
  TMemo memo_{&window_};
  QLineEdit other_{&window_};
};

TEST_F(ShownMemo, LinesAreTheRowsAsDisplayedAtTheCurrentWidth) {
  const QString line = u"the quick brown fox jumps over the lazy dog, again and again"_s;
  const QString word = QString(40, u'w');
  // The 40-character word has no space to break at, so the narrow memo must wrap it mid-word.
  memo_.setPlainText(line + u'\n' + word);

  const QStringList narrow = memo_.Lines();
  EXPECT_EQ(narrow, RowsOnScreen());
  EXPECT_GT(narrow.size(), 4);
  // The joined rows give back both paragraphs exactly. Lines() therefore holds no line-break
  // characters, and the spaces where lines wrap stay on their rows.
  EXPECT_EQ(narrow.join(QString()), line + word);

  // The window grows first so the 600-pixel memo is not clipped; at that width each paragraph fits
  // on one row.
  window_.resize(700, 120);
  memo_.resize(600, 80);
  const QStringList wide = memo_.Lines();
  EXPECT_EQ(wide, RowsOnScreen());
  EXPECT_EQ(wide, (QStringList{line, word}));
}

TEST_F(ShownMemo, AHiddenMemoGivesTheRowsItShowsOnceShown) {
  const QString line = u"the quick brown fox jumps over the lazy dog, again and again"_s;
  // This memo has no parent and is never shown, yet at the same size it lays out the rows that the
  // shown memo paints.
  TMemo hidden;
  hidden.resize(memo_.size());
  hidden.setPlainText(line);
  memo_.setPlainText(line);

  EXPECT_EQ(hidden.Lines(), RowsOnScreen());
}

struct LinesCase {
  QString text;
  QStringList lines;
};

TEST_F(ShownMemo, LinesLeaveOutAnEmptyLastRowOnly) {
  // An empty last row is dropped only once: "a\n\n" keeps one empty row. The line separator U+2028
  // also ends a row inside a block.
  const LinesCase cases[] = {
      {u""_s, {}},
      {u"a"_s, {u"a"_s}},
      {u"a\n"_s, {u"a"_s}},
      {u"a\n\n"_s, {u"a"_s, u""_s}},
      {u"\n"_s, {u""_s}},
      {u"\na"_s, {u""_s, u"a"_s}},
      {u"a\u2028b"_s, {u"a"_s, u"b"_s}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    memo_.setPlainText(c.text);
    EXPECT_EQ(memo_.Lines(), c.lines);
  }
}

TEST_F(ShownMemo, LinesCutEachRowTo4096Characters) {
  // NoWrap keeps all 5000 characters on one row, so only the cut to 4096 can shorten it; Text()
  // stays uncut.
  memo_.setLineWrapMode(QPlainTextEdit::NoWrap);
  const QString longRow(5000, u'x');
  memo_.setPlainText(longRow + u"\ny"_s);

  EXPECT_EQ(memo_.Lines(), (QStringList{longRow.left(4096), u"y"_s}));
  EXPECT_EQ(memo_.Text(), longRow + u"\r\ny"_s);
}

TEST_F(ShownMemo, TextIsTheTextAsHeldWithCrLfAtLineBreaksOnly) {
  const QString wrapped = u"a line long enough to wrap at this width, twice over"_s;
  // A wrapped line gains no CR LF, and a non-breaking space stays as it is.
  const LinesCase cases[] = {
      {u""_s, {u""_s}},
      {u"a\nb"_s, {u"a\r\nb"_s}},
      {u"a\nb\n"_s, {u"a\r\nb\r\n"_s}},
      {wrapped, {wrapped}},
      {u"non\u00A0breaking"_s, {u"non\u00A0breaking"_s}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    memo_.setPlainText(c.text);
    EXPECT_EQ(memo_.Text(), c.lines.front());
  }
}

struct AddCase {
  QString before;
  QStringList added;
  QString text;
  QStringList lines;
};

TEST_F(ShownMemo, AddAppendsEachTextAsLinesOfItsOwn) {
  // Each added text ends with CR LF, so an embedded CR LF splits it into lines. A memo whose text
  // lacks a closing break gets one before the addition, as "abc" shows, while "abc\n" gets no
  // extra one.
  const AddCase cases[] = {
      {u""_s, {u"a"_s}, u"a\r\n"_s, {u"a"_s}},
      {u""_s, {u"a\r\nb\r\n"_s}, u"a\r\nb\r\n\r\n"_s, {u"a"_s, u"b"_s, u""_s}},
      {u""_s, {u"x"_s, u"y"_s}, u"x\r\ny\r\n"_s, {u"x"_s, u"y"_s}},
      {u""_s, {u""_s}, u"\r\n"_s, {u""_s}},
      {u"abc\n"_s, {u"x"_s}, u"abc\r\nx\r\n"_s, {u"abc"_s, u"x"_s}},
      {u"abc"_s, {u"x"_s}, u"abc\r\nx\r\n"_s, {u"abc"_s, u"x"_s}},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.before.toStdString() + " + " + c.added.join(u'|').toStdString());
    memo_.setPlainText(c.before);
    for (const QString& text : c.added) {
      memo_.Add(text);
    }
    EXPECT_EQ(memo_.Text(), c.text);
    EXPECT_EQ(memo_.Lines(), c.lines);

    // AddMany with the same list must give the same text as adding one text at a time.
    memo_.setPlainText(c.before);
    memo_.AddMany(c.added);
    EXPECT_EQ(memo_.Text(), c.text);
  }
}

struct ControlCase {
  QString added;
  QStringList lines;
  QString looksLike;  // the same text with other control characters
};

TEST_F(ShownMemo, AddBreaksLinesAtCrLfOnlyAndShowsALoneCrOrLfLikeAnyControlCharacter) {
  // Each lone CR or LF is checked by picture against a different control character, since text
  // equality could not show how it is drawn.
  const ControlCase cases[] = {
      {u"a\rb"_s, {u"a\rb"_s}, u"a\u0001b"_s},
      {u"abc\r"_s, {u"abc\r"_s}, u"abc\u0001"_s},  // a line that came with CR CR LF
      {u"a\nb"_s, {u"a\nb"_s}, u"a\u001Fb"_s},
      {u"\r\r\n\n"_s, {u"\r"_s, u"\n"_s}, u"\u0001\r\n\u001F"_s},
  };
  memo_.SetReadOnly(true);  // no text cursor in the pictures
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.added));
    memo_.Clear();
    memo_.Add(c.added);
    // Add always appends CR LF, so a text ending in CR gives CR CR LF, and only the final pair
    // breaks the line.
    EXPECT_EQ(memo_.Text(), c.added + u"\r\n"_s);
    EXPECT_EQ(memo_.Lines(), c.lines);
    const QImage shown = memo_.grab().toImage();

    memo_.Clear();
    memo_.Add(c.looksLike);
    // Equal grabs show the lone CR or LF drawn as the other control character is, not as a line
    // break.
    EXPECT_TRUE(shown == memo_.grab().toImage())
        << "not shown as " << ::testing::PrintToString(c.looksLike);
  }
}

TEST_F(ShownMemo, AddKeepsTheViewScrolledToTheEnd) {
  memo_.SetReadOnly(true);
  QStringList entries;
  for (int i = 0; i < 300; ++i) {
    entries.append(u"entry %1 with enough words to wrap at this width"_s.arg(i));
  }
  // 300 wrapped entries and 20 more adds make the text far taller than 80 pixels, so the scroll
  // bar has a range.
  memo_.AddMany(entries);
  for (int i = 0; i < 20; ++i) {
    memo_.Add(u"one more"_s);
  }

  QScrollBar* bar = memo_.verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // lastBlock() is the empty block after the final CR LF, so previous() is the last entry.
  QTextCursor lastEntry(memo_.document()->lastBlock().previous());
  EXPECT_TRUE(memo_.viewport()->rect().contains(memo_.cursorRect(lastEntry)));
  EXPECT_EQ(memo_.Lines().constLast(), u"one more"_s);
}

struct EnterCase {
  const char* name;
  bool wantReturns;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool breaksTheLine;
};

TEST_F(ShownMemo, EnterBreaksTheLineAsWantReturnsSaysAfterKeyDownHasSeenIt) {
  const EnterCase cases[] = {
      {"Enter, WantReturns off", false, Qt::Key_Return, Qt::NoModifier, false},
      {"keypad Enter, WantReturns off", false, Qt::Key_Enter, Qt::KeypadModifier, false},
      {"Shift+Enter, WantReturns off", false, Qt::Key_Return, Qt::ShiftModifier, false},
      {"Alt+Enter, WantReturns off", false, Qt::Key_Return, Qt::AltModifier, false},
      {"Ctrl+Enter, WantReturns off", false, Qt::Key_Return, Qt::ControlModifier, true},
      {"Enter, WantReturns on", true, Qt::Key_Return, Qt::NoModifier, true},
      {"Shift+Enter, WantReturns on", true, Qt::Key_Return, Qt::ShiftModifier, true},
      {"Alt+Enter, WantReturns on", true, Qt::Key_Return, Qt::AltModifier, false},
  };
  // Records each Enter KeyDown together with the text at that moment. "on a" shows KeyDown fired
  // before the key could change the text.
  std::vector<std::string> seen;
  QObject::connect(&memo_, &TMemo::KeyDown, &memo_, [&](int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      seen.push_back(std::to_string(modifiers.toInt()) + " on " + memo_.Text().toStdString());
    }
  });
  memo_.SetFocus();
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ctrl+Enter breaks the line even with WantReturns off, and Alt+Enter never does.
    memo_.WantReturns = c.wantReturns;
    memo_.Clear();
    seen.clear();

    QTest::keyClicks(&memo_, u"a"_s);
    QTest::keyClick(&memo_, c.key, c.modifiers);
    QTest::keyClicks(&memo_, u"b"_s);

    EXPECT_EQ(memo_.Text(), c.breaksTheLine ? u"a\r\nb"_s : u"ab"_s);
    // Exactly one KeyDown per case, carrying the modifiers as sent.
    EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(c.modifiers.toInt()) + " on a"}));
  }
}

TEST_F(ShownMemo, TabMovesTheFocusOn) {
  memo_.SetFocus();
  QTest::keyClicks(&memo_, u"a"_s);

  // Tab moves the focus to the field instead of being typed, so the text stays "a".
  QTest::keyClick(&memo_, Qt::Key_Tab);

  EXPECT_TRUE(other_.hasFocus());
  EXPECT_EQ(memo_.Text(), u"a"_s);
}

}  // namespace
}  // namespace nb
