#include "app/toolkit/TButton.h"

#include <QKeyEvent>

namespace nb {

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  // Qt's Enter on a focused button comes with being a dialog's default
  // candidate, and a default button would also take the Enter of the other
  // controls.
  setAutoDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != 0) {
    QPushButton::keyPressEvent(event);
    return;
  }
  // One press per stroke, as with Space.
  if (!event->isAutoRepeat()) {
    click();
  }
  event->accept();
}

}  // namespace nb
