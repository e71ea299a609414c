#include "app/toolkit/TMemo.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <climits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/toolkit/FocusFrame.h"
#include "app/toolkit/NewerLinesButton.h"

namespace nb {

namespace {

constexpr QLatin1String LineBreak("\r\n");

// The document breaks the line at a lone CR or LF as well, so an added text
// holds them as these two noncharacters instead. No font draws a
// noncharacter: they show as the box that marks any other control character,
// on the same row. Text() and Lines() give them back as CR and LF (and so
// would do with these two in a text, which no sender has a use for).
constexpr QChar HeldCr(0xFDEE);
constexpr QChar HeldLf(0xFDEF);

// The text as the document holds it: LF at each CR LF, the one line break.
QString ToHeld(const QString& text) {
  QString held;
  held.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
      held += u'\n';
      ++i;
    } else if (c == u'\r') {
      held += HeldCr;
    } else if (c == u'\n') {
      held += HeldLf;
    } else {
      held += c;
    }
  }
  return held;
}

void FromHeld(QString& text) {
  text.replace(HeldCr, u'\r');
  text.replace(HeldLf, u'\n');
}

// Starts the entry on a line of its own and ends it with a line break.
void AppendEntry(QTextCursor& cursor, const QString& text) {
  if (!cursor.block().text().isEmpty()) {
    cursor.insertBlock();
  }
  cursor.insertText(ToHeld(text));
  cursor.insertBlock();
}

// A cursor at position that stays there when text is inserted at it; text
// removed before it moves it back, as for any cursor.
QTextCursor PinnedAt(QTextDocument* document, int position) {
  QTextCursor cursor(document);
  cursor.setPosition(position);
  cursor.setKeepPositionOnInsert(true);
  return cursor;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A word longer than the width is broken where it must be, as the view
  // has no horizontal scroll bar to reach the rest.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  new FocusFrame(this);
  cue_ = new NewerLinesButton(viewport(), this);
  connect(cue_, &QAbstractButton::clicked, this, &TMemo::ScrollToEnd);
  // The bar is hidden but still tells where the view stands.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TMemo::ShowCueIfScrolledBack);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &TMemo::ShowCueIfScrolledBack);
}

bool TMemo::ReadOnly() const { return isReadOnly(); }

void TMemo::SetReadOnly(bool readOnly) {
  setReadOnly(readOnly);
  // Undoing past lines that were dropped is not something Qt supports.
  document()->setUndoRedoEnabled(!readOnly && maxLines_ == 0);
  ShowCueIfScrolledBack();
}

void TMemo::SetMaxLines(int lines) {
  maxLines_ = std::max(lines, 0);
  EditKeepingSight([&] { DropOldestLines(); });
  document()->setUndoRedoEnabled(!isReadOnly() && maxLines_ == 0);
}

int TMemo::LineCount() const {
  // The document counts the empty line after the last line break as a block.
  const QTextDocument* doc = document();
  return doc->lastBlock().length() == 1 ? doc->blockCount() - 1 : doc->blockCount();
}

void TMemo::DropOldestLines() {
  const int excess = LineCount() - maxLines_;
  if (maxLines_ == 0 || excess <= 0) return;
  // Set by position: moving a cursor block by block would lay out every
  // block it passes, only to drop it.
  QTextCursor cursor(document());
  cursor.setPosition(document()->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  // The allocator would keep what the dropped lines held for itself; the
  // system gets it back, every tenth of the limit, so that the window's
  // size says what it keeps.
  droppedSinceTrim_ += excess;
  if (droppedSinceTrim_ >= maxLines_ / 10) {
    droppedSinceTrim_ = 0;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }
}

QStringList TMemo::Lines() const {
  // Each paragraph is laid out afresh here, the way the memo's plain text
  // layout does it, rather than read from the layouts the memo keeps: those
  // are made lazily and, while the memo is hidden, at a width it may no
  // longer have.
  ensurePolished();
  const QTextDocument* doc = document();
  const int viewWidth = lineWrapMode() == QPlainTextEdit::NoWrap ? 0 : contentsRect().width();
  const qreal lineWidth = viewWidth > 0 ? viewWidth - 2 * doc->documentMargin() : qreal(INT_MAX);
  QStringList rows;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    QTextLayout layout(text, doc->defaultFont());
    layout.setTextOption(doc->defaultTextOption());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(lineWidth);
      QString row = text.mid(line.textStart(), line.textLength());
      if (row.endsWith(QChar::LineSeparator)) {
        row.chop(1);
      }
      FromHeld(row);
      row.truncate(MaxRowLength);
      rows.append(row);
    }
    layout.endLayout();
  }
  if (!rows.isEmpty() && rows.constLast().isEmpty()) {
    rows.removeLast();
  }
  return rows;
}

QString TMemo::Text() const {
  QString text;
  const QTextDocument* doc = document();
  text.reserve(doc->characterCount() + doc->blockCount());
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block != doc->begin()) {
      text += LineBreak;
    }
    text += block.text();
  }
  // A line separator (pasted, say) breaks the line as a paragraph does.
  text.replace(QChar::LineSeparator, LineBreak);
  FromHeld(text);
  return text;
}

void TMemo::Add(const QString& text) { AddMany(QStringList{text}); }

void TMemo::AddMany(const QStringList& texts) {
  EditKeepingSight([&] {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString& text : texts) {
      AppendEntry(cursor, text);
    }
    // In the same edit: the document then lays out and tells the view of
    // the change once, where two edits took several times as long.
    DropOldestLines();
    cursor.endEditBlock();
  });
}

void TMemo::Clear() { clear(); }

void TMemo::SetFocus() { setFocus(Qt::OtherFocusReason); }

void TMemo::keyPressEvent(QKeyEvent* event) {
  emit KeyDown(event->key(), event->modifiers());
  if (isReadOnly() && MovesToAnEnd(event)) {
    return;
  }
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (InsertsLineBreak(event->modifiers())) {
    // Always a paragraph break, never Qt's in-paragraph line separator, so
    // that Text() and Lines() see the same breaks the user does.
    insertPlainText(QStringLiteral("\n"));
    event->accept();
  } else {
    // Left to the parent, as a dialog's default button expects.
    event->ignore();
  }
}

bool TMemo::InsertsLineBreak(Qt::KeyboardModifiers modifiers) const {
  if (isReadOnly() || (modifiers & Qt::AltModifier)) {
    return false;
  }
  return WantReturns || (modifiers & Qt::ControlModifier);
}

bool TMemo::MovesToAnEnd(QKeyEvent* event) {
  // A read-only memo has no text cursor, and Qt scrolls it to its ends on
  // plain Home and End only.
  QAbstractSlider::SliderAction action;
  if (event->matches(QKeySequence::MoveToEndOfDocument)) {
    action = QAbstractSlider::SliderToMaximum;
  } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
    action = QAbstractSlider::SliderToMinimum;
  } else {
    return false;
  }
  verticalScrollBar()->triggerAction(action);
  event->accept();
  return true;
}

void TMemo::resizeEvent(QResizeEvent* event) {
  {
    const QScopedValueRollback settling(settling_, true);
    // A memo that showed its last line keeps that in sight; one scrolled back
    // keeps its top row. Qt alone would hold on to the top row only roughly,
    // as it lays the lines out again lazily, and let the last lines drop out
    // of sight.
    const bool follow = ShowsEnd();
    const int topRow = cursorForPosition(QPoint(0, 0)).position();
    QPlainTextEdit::resizeEvent(event);
    if (follow) {
      ScrollToEnd();
    } else {
      ScrollToRowOf(topRow);
    }
  }
  ShowCueIfScrolledBack();
}

bool TMemo::ShowsEnd() const {
  const QScrollBar* bar = verticalScrollBar();
  // One row short of the end leaves only the empty row after the last line
  // break out of sight: the reader sees the newest line, so no cue, and
  // the view follows new lines.
  const QTextDocument* doc = document();
  const bool emptyLastRow = doc->blockCount() > 1 && doc->lastBlock().length() == 1;
  return bar->value() >= bar->maximum() - (emptyLastRow ? 1 : 0);
}

void TMemo::ShowCueIfScrolledBack() {
  if (!settling_) {
    cue_->setVisible(isReadOnly() && !ShowsEnd());
  }
}

QAbstractButton* TMemo::NewerLinesCue() const { return cue_; }

void TMemo::EditKeepingSight(const std::function<void()>& edit) {
  {
    const QScopedValueRollback settling(settling_, true);
    const bool follow = ShowsEnd();
    // The memo's own cursor moves on with text inserted where it stands, so a
    // selection that reached the end (after Ctrl+A, say) would take in every
    // new entry. Its two ends are held apart, each by a cursor that keeps its
    // place on inserts (a cursor's anchor always moves along).
    const QTextCursor anchor = PinnedAt(document(), textCursor().anchor());
    const QTextCursor position = PinnedAt(document(), textCursor().position());
    // Lines dropped from the top would shift every row up under a view that
    // holds on to a row number; the text at the top holds on to its place.
    const QTextCursor top =
        follow ? QTextCursor() : PinnedAt(document(), cursorForPosition(QPoint(0, 0)).position());
    edit();
    if (textCursor().anchor() != anchor.position() ||
        textCursor().position() != position.position()) {
      QTextCursor selection = textCursor();
      selection.setPosition(anchor.position());
      selection.setPosition(position.position(), QTextCursor::KeepAnchor);
      // Qt scrolls to a cursor that is set; where the view goes is decided
      // below, as for any entry.
      setTextCursor(selection);
    }
    // Someone reading further back is not thrown to the end.
    if (follow) {
      ScrollToEnd();
    } else {
      ScrollToRowOf(top.position());
    }
  }
  ShowCueIfScrolledBack();
}

void TMemo::ScrollToRowOf(int position) {
  const QTextBlock block = document()->findBlock(position);
  // The scroll bar counts rows; the block's own are known once it is laid
  // out at the present width.
  document()->documentLayout()->blockBoundingRect(block);
  const QTextLine row = block.layout()->lineForTextPosition(position - block.position());
  verticalScrollBar()->setValue(block.firstLineNumber() + (row.isValid() ? row.lineNumber() : 0));
}

void TMemo::ScrollToEnd() {
  // The scroll bar is hidden but still drives the view; Qt's own append
  // only follows the end while the bar is visible.
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace nb
