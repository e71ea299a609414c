/*
 * Keeps a highlight-coloured child frame laid over its control, sized to it and shown only while
 * the control has the focus; an event filter on the control refreshes the frame on each focus
 * change and resize.
 */
#include "app/toolkit/FocusFrame.h"

#include <QEvent>
#include <QPainter>

namespace nb {

FocusFrame::FocusFrame(QWidget* control) : QWidget(control), control_(control) {
  // Clicks, the wheel and drops go to the control underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  control_->installEventFilter(this);
  Follow();
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == control_) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::Resize:
        Follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor color = control_->palette().color(QPalette::Highlight);
  const QRect r = rect();
  // Four bands, each Width pixels thick: top, bottom, left, right. QRect's bottom and right are
  // inclusive, hence the +1, so a frame 100 pixels high draws its bottom band on rows 98 and 99.
  painter.fillRect(r.left(), r.top(), r.width(), Width, color);
  painter.fillRect(r.left(), r.bottom() + 1 - Width, r.width(), Width, color);
  painter.fillRect(r.left(), r.top(), Width, r.height(), color);
  painter.fillRect(r.right() + 1 - Width, r.top(), Width, r.height(), color);
}

void FocusFrame::Follow() {
  setGeometry(control_->rect());
  // Over the control's other children, the viewport among them.
  raise();
  setVisible(control_->hasFocus());
}

}  // namespace nb
