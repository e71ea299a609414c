#pragma once
// A splitter between a control that fills the rest of the window and a
// control of its own size behind it (the input area below the view, the user
// list right of it). Dragging sizes the control behind; neither side gets
// smaller than the minimum, and a drag that brings the sized control down to
// the minimum collapses it to nothing. It can be dragged open again.

#include <QSplitter>

namespace nb {

class TSplitter : public QSplitter {
  Q_OBJECT

 public:
  // UI thread only.
  TSplitter(Qt::Orientation orientation, int minimum, QWidget* parent);

  // Sets the sized control's extent, the rest going to the filling one.
  // UI thread only.
  void SetSizedExtent(int extent);
  // The sized control's extent (0 when collapsed). UI thread only.
  int SizedExtent() const;
  // Moves the handle so that the sized control starts at pos, applying the
  // minimum and the collapse. UI thread only.
  void DragTo(int pos);

 protected:
  QSplitterHandle* createHandle() override;

 private:
  int minimum_;
};

}  // namespace nb
