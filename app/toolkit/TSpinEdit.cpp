#include "app/toolkit/TSpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <climits>
#include <optional>

namespace nb {

namespace {

constexpr int ArrowWidth = 15;
// The flat border: one line in the palette's mid tone instead of a 3-D frame.
constexpr int BorderWidth = 1;

int DigitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  int digit = -1;
  if (u >= u'0' && u <= u'9') {
    digit = u - u'0';
  } else if (u >= u'a' && u <= u'f') {
    digit = u - u'a' + 10;
  } else if (u >= u'A' && u <= u'F') {
    digit = u - u'A' + 10;
  }
  return digit < base ? digit : -1;
}

bool IsLetterX(QChar c) { return c == u'x' || c == u'X'; }

std::optional<int> ReadInteger(QStringView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i].unicode() >= 1 && text[i].unicode() <= 32) {
    ++i;
  }
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < n && (text[i] == u'$' || IsLetterX(text[i]))) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && IsLetterX(text[i + 1])) {
    base = 16;
    i += 2;
  }
  if (i == n) {
    return std::nullopt;
  }
  long long magnitude = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) {
      return std::nullopt;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > -static_cast<long long>(INT_MIN)) {
      return std::nullopt;
    }
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

QToolButton* MakeArrow(Qt::ArrowType arrow, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  // Stepping leaves the focus where it is, so a click on an arrow is no
  // focus move that would clamp the text a second time.
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::ArrowCursor);
  return button;
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QLineEdit(parent),
      up_(MakeArrow(Qt::UpArrow, QStringLiteral("up"), this)),
      down_(MakeArrow(Qt::DownArrow, QStringLiteral("down"), this)) {
  setFrame(false);
  setTextMargins(BorderWidth, BorderWidth, BorderWidth + ArrowWidth, BorderWidth);
  setText(QString::number(MinValue));
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

int TSpinEdit::Value() const { return ReadInteger(text()).value_or(MinValue); }

void TSpinEdit::SetValue(int value) { setText(QString::number(Clamped(value))); }

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    Step(event->key() == Qt::Key_Up ? 1 : -1);
    event->accept();
    return;
  }
  if (IsRefusedTyping(*event)) {
    QApplication::beep();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Qt has already made the new control the focus widget. Focus that goes
  // to another window, or nowhere, leaves the text as typed: the address
  // dialog reads it unclamped when Enter closes it from this field.
  const QWidget* next = QApplication::focusWidget();
  if (next != nullptr && next != this && next->window() == window()) {
    ClampText();
  }
  QLineEdit::focusOutEvent(event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const QRect inner = rect().adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
  const int upHeight = inner.height() / 2;
  const int left = inner.right() - ArrowWidth + 1;
  up_->setGeometry(left, inner.top(), ArrowWidth, upHeight);
  down_->setGeometry(left, inner.top() + upHeight, ArrowWidth, inner.height() - upHeight);
}

void TSpinEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSpinEdit::Step(int delta) {
  setText(QString::number(Clamped(static_cast<long long>(Value()) + delta)));
}

void TSpinEdit::ClampText() {
  const int value = Value();
  const int clamped = Clamped(value);
  // A text whose number is in range, however it is written, stays as typed.
  if (clamped != value) {
    setText(QString::number(clamped));
  }
}

int TSpinEdit::Clamped(long long value) const {
  if (value < MinValue) {
    return MinValue;
  }
  if (value > MaxValue) {
    return MaxValue;
  }
  return static_cast<int>(value);
}

bool TSpinEdit::IsRefusedTyping(const QKeyEvent& event) const {
  // Shortcuts such as Ctrl+V carry a letter too; they are not typing, and
  // what they paste is taken as it is.
  if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
    return false;
  }
  const QString typed = event.text();
  if (typed.isEmpty()) {
    return false;
  }
  const QString decimalPoint = locale().decimalPoint();
  for (const QChar c : typed) {
    if (!c.isPrint()) {
      return false;  // Backspace, Enter and the like do their usual work
    }
    const bool allowed =
        (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || QStringView(&c, 1) == decimalPoint;
    if (!allowed) {
      return true;
    }
  }
  return false;
}

}  // namespace nb
