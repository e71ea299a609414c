#pragma once
// A small button over the bottom right corner of a view that says newer
// lines are below. The view shows it while it is scrolled back from its end
// and goes to the end when it is clicked; this class only looks after the
// button's looks and its place.

#include <QToolButton>

namespace nb {

class NewerLinesButton : public QToolButton {
  Q_OBJECT

 public:
  // Created hidden, over area, which is a child of the button's parent (a
  // scroll area's viewport). It follows area's size. UI thread only.
  NewerLinesButton(QWidget* area, QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Place();

  QWidget* area_;
};

}  // namespace nb
