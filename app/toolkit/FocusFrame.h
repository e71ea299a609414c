#pragma once
// A frame in the palette's highlight colour drawn over the edge of a control
// while the control has the keyboard focus. Qt's Fusion style shows nothing
// on the frame of a text view or a list when it takes the focus, so a user
// who Tabs there cannot tell where the keys go.
//
// It is a child widget laid over the whole control, taking no mouse events,
// rather than painting in the control: a scroll area paints its frame in a
// paint event of its own that subclasses do not see.

#include <QWidget>

namespace nb {

class FocusFrame : public QWidget {
  Q_OBJECT

 public:
  // The frame's width in pixels.
  static constexpr int Width = 2;

  // Watches control, which owns the frame. UI thread only.
  explicit FocusFrame(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Follow();

  QWidget* control_;
};

}  // namespace nb
