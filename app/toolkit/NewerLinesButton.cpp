#include "app/toolkit/NewerLinesButton.h"

#include <QEvent>
#include <algorithm>

#include "app/toolkit/UiTexts.h"

namespace nb {

namespace {

// Between the button and the edges of the area, so that it reads as lying
// over the text rather than as part of the frame.
constexpr int Margin = 3;

}  // namespace

NewerLinesButton::NewerLinesButton(QWidget* area, QWidget* parent)
    : QToolButton(parent), area_(area) {
  setText(uitext::NewerLinesBelow.toString());
  // End and Ctrl+End do the same from the keyboard; Tab passes it by and a
  // click leaves the focus where it was.
  setFocusPolicy(Qt::NoFocus);
  hide();
  // A child of the scroll area rather than of the viewport: the viewport
  // moves its children along when it scrolls.
  area_->installEventFilter(this);
  Place();
}

bool NewerLinesButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    Place();
  }
  return QToolButton::eventFilter(watched, event);
}

void NewerLinesButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  // It takes the view's font, and its size with it.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    Place();
  }
}

void NewerLinesButton::Place() {
  const QRect area = area_->geometry();
  const QSize size = sizeHint();
  const int x = std::max(area.left(), area.right() + 1 - Margin - size.width());
  const int y = std::max(area.top(), area.bottom() + 1 - Margin - size.height());
  setGeometry(x, y, size.width(), size.height());
  raise();
}

}  // namespace nb
