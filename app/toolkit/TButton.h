#pragma once
// A push button that a click, Space or Enter presses while it has the focus.
// It is no default button: Enter typed in another control of its window does
// not reach it.

#include <QPushButton>

namespace nb {

class TButton : public QPushButton {
  Q_OBJECT

 public:
  // UI thread only.
  TButton(const QString& caption, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace nb
