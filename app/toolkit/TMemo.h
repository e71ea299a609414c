#pragma once
// A multi-line text that wraps at its width and has no scroll bars: the
// conversation view and the message input.
//
// Lines() gives the rows as the memo shows them; Text() gives the text as it
// is held, with CR LF at its line breaks. Add() appends at the end without
// laying out the rest of the document again, so a view of a long
// conversation stays cheap to extend. A memo that shows its last line keeps
// it in sight when its size changes. Read-only, it scrolls with the keys as
// any text view does, Ctrl+Home and Ctrl+End included, and while it is
// scrolled back from its last line a button over its bottom right corner
// says that newer lines are below and goes to them when clicked: new lines
// come in out of sight there. While it has the focus its frame is drawn in
// the highlight colour.

#include <QPlainTextEdit>
#include <QStringList>
#include <functional>

class QAbstractButton;

namespace nb {

class NewerLinesButton;

class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  // Each entry of Lines() is cut to this many characters.
  static constexpr int MaxRowLength = 4096;
  // What the conversation view keeps (SetMaxLines): far more than anyone
  // scrolls back through, while a view left running for weeks stays small.
  static constexpr int ViewMaxLines = 100000;

  // UI thread only.
  explicit TMemo(QWidget* parent = nullptr);

  // Setting, UI thread only. Whether Enter and Shift+Enter insert a line
  // break; Ctrl+Enter always does and Alt+Enter never does. Either way the
  // key reaches KeyDown first, so with it off the window can act on Enter.
  bool WantReturns = true;

  // UI thread only.
  bool ReadOnly() const;
  // A read-only memo keeps no undo history: a view that is only ever
  // appended to would otherwise hold every entry twice. UI thread only.
  void SetReadOnly(bool readOnly);
  // Keeps only the newest lines, dropping the oldest from the top as new
  // ones come (now, too, if there are more); 0, the default, keeps all. The
  // empty line after the last line break is not counted, as Lines() does not
  // count it. A view that shows its end goes on following it; one scrolled
  // back keeps the same rows in sight as long as they are kept. A memo with
  // a limit keeps no undo history. UI thread only.
  void SetMaxLines(int lines);

  // The rows as displayed: a line that wraps gives one entry per row, each
  // with its text up to the wrap point (blanks before the wrap point stay on
  // the row, so a line's rows joined give the line back). An empty last row
  // is not counted, so an empty memo has none. Each entry is cut to
  // MaxRowLength characters. UI thread only.
  QStringList Lines() const;
  // The whole text as held, with CR LF at each line break and nothing at
  // wrap points or at the end. UI thread only.
  QString Text() const;

  // Appends text as a line of its own followed by a line break: a CR LF
  // inside the text starts a further line, so a text that ends in CR LF
  // leaves an empty line; a lone CR or LF stays on its row, shown as any
  // other control character is. If the last line holds text it is ended
  // first. A memo that showed its end scrolls on to the new end; one
  // scrolled further back stays where it is. The user's selection stays on
  // the text it covered, even one that reaches the end. UI thread only.
  void Add(const QString& text);
  // Add for each text, as one edit. UI thread only.
  void AddMany(const QStringList& texts);
  // Empties the memo. UI thread only.
  void Clear();
  // Gives the memo the keyboard focus. UI thread only.
  void SetFocus();
  // Scrolls to the newest line, so that the view follows new lines again.
  // UI thread only.
  void ScrollToEnd();
  // The button that says newer lines are below: shown while a read-only
  // memo does not show its last line, never on an editable one. It never
  // takes the focus. UI thread only.
  QAbstractButton* NewerLinesCue() const;

 signals:
  // Every key pressed in the memo, before the memo itself acts on it. key
  // is Qt's key code (Qt::Key_Return for Enter). Emitted on the UI thread.
  void KeyDown(int key, Qt::KeyboardModifiers modifiers);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool InsertsLineBreak(Qt::KeyboardModifiers modifiers) const;
  // Ctrl+Home and Ctrl+End, as in any text view.
  bool MovesToAnEnd(QKeyEvent* event);
  // The last line is in sight (the empty one after the last line break
  // may not be).
  bool ShowsEnd() const;
  void ShowCueIfScrolledBack();
  // Runs an edit at the end of the text, or one that drops lines from the
  // top. Afterwards the selection covers what it covered, and the view
  // follows the end if it showed it and otherwise keeps its rows in sight.
  void EditKeepingSight(const std::function<void()>& edit);
  // Puts the row that holds the text position at the top.
  void ScrollToRowOf(int position);
  // The lines held, not counting the empty one after the last line break.
  int LineCount() const;
  // Drops the oldest lines down to maxLines_ (when it is set). Inside
  // EditKeepingSight only.
  void DropOldestLines();

  NewerLinesButton* cue_;
  int maxLines_ = 0;          // 0: no limit
  int droppedSinceTrim_ = 0;  // lines dropped since the memory went back
  // Set while an edit or a resize is under way, during which the view may
  // stand away from the end before it follows the end again.
  bool settling_ = false;
};

}  // namespace nb
