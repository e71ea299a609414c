#pragma once
// Typing while the conversation view or the user list has the focus goes to
// the input, as in chat programs: the first printable key moves the focus
// there and is typed there. The keys that move through a view or a list
// (arrows, pages, Home, End, Tab) and the shortcuts (Ctrl+C, Ctrl+A) stay
// where they are.

#include <QObject>

class QWidget;

namespace nb {

class KeysToInput : public QObject {
  Q_OBJECT

 public:
  // Sends the printable keys that reach a watched widget to input. UI
  // thread only.
  KeysToInput(QWidget* input, QObject* parent);
  // Starts watching widget. UI thread only.
  void Watch(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* input_;  // the UI thread's
};

}  // namespace nb
