#include "app/KeysToInput.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <memory>

namespace nb {

namespace {

// A key that types something: a printable character, and no Ctrl, Alt or
// Meta held, which would make it a shortcut.
bool Types(const QKeyEvent& key) {
  constexpr Qt::KeyboardModifiers kShortcut =
      Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  if ((key.modifiers() & kShortcut) != 0) return false;
  const QString text = key.text();
  return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

KeysToInput::KeysToInput(QWidget* input, QObject* parent) : QObject(parent), input_(input) {}

void KeysToInput::Watch(QWidget* widget) { widget->installEventFilter(this); }

bool KeysToInput::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !input_->isEnabled() || !input_->isVisible()) {
    return QObject::eventFilter(watched, event);
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  if (!Types(*key)) return QObject::eventFilter(watched, event);
  input_->setFocus(Qt::OtherFocusReason);
  std::unique_ptr<QEvent> copy(key->clone());
  QCoreApplication::sendEvent(input_, copy.get());
  return true;
}

}  // namespace nb
