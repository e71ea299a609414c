#pragma once
// Closes the next application-modal message box with OK, from the event loop
// that the box runs, and keeps what it showed.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

namespace nb::test {

struct ShownBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::WindowModality modality = Qt::NonModal;
};

class ModalBoxCloser : public QObject {
  Q_OBJECT

 public:
  // Starts watching for the box. UI thread only.
  ModalBoxCloser();

  // The boxes closed so far, in order. UI thread only.
  const QList<ShownBox>& Shown() const { return shown_; }

 private:
  void CloseActiveBox();

  QTimer poll_;
  QList<ShownBox> shown_;
};

}  // namespace nb::test
