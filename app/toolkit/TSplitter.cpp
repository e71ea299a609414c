#include "app/toolkit/TSplitter.h"

#include <QMouseEvent>
#include <QSplitterHandle>
#include <algorithm>

namespace nb {

namespace {

// Turns the drag of the handle into TSplitter::DragTo, so that the minimum
// and the collapse apply while the layout follows the drag.
class Handle : public QSplitterHandle {
 public:
  Handle(Qt::Orientation orientation, TSplitter* parent)
      : QSplitterHandle(orientation, parent), owner_(parent) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) grab_ = Pick(event->position().toPoint());
    QSplitterHandle::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint inSplitter = owner_->mapFromGlobal(event->globalPosition().toPoint());
    owner_->DragTo(Pick(inSplitter) - grab_);
  }
  // The moves have placed the handle; the release adds nothing.
  void mouseReleaseEvent(QMouseEvent*) override {}

 private:
  int Pick(QPoint p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

  TSplitter* owner_;
  int grab_ = 0;  // where in the handle the drag took hold
};

}  // namespace

TSplitter::TSplitter(Qt::Orientation orientation, int minimum, QWidget* parent)
    : QSplitter(orientation, parent), minimum_(minimum) {
  setOpaqueResize(true);  // the layout follows during the drag
  setChildrenCollapsible(true);
}

QSplitterHandle* TSplitter::createHandle() { return new Handle(orientation(), this); }

int TSplitter::SizedExtent() const { return count() < 2 ? 0 : sizes().at(1); }

void TSplitter::SetSizedExtent(int extent) {
  const int total = (orientation() == Qt::Horizontal ? width() : height()) - handleWidth();
  extent = std::clamp(extent, 0, std::max(0, total - minimum_));
  setSizes({total - extent, extent});
}

void TSplitter::DragTo(int pos) {
  const int total = (orientation() == Qt::Horizontal ? width() : height()) - handleWidth();
  const int extent = total - pos;
  SetSizedExtent(extent <= minimum_ ? 0 : extent);
}

}  // namespace nb
