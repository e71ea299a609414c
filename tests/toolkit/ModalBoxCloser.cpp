#include "ModalBoxCloser.h"

#include <QAbstractButton>
#include <QApplication>

namespace nb::test {

ModalBoxCloser::ModalBoxCloser() {
  // Polled rather than fired once: the box appears only after the handler
  // under test has run up to its failure.
  poll_.setInterval(10);
  connect(&poll_, &QTimer::timeout, this, &ModalBoxCloser::CloseActiveBox);
  poll_.start();
}

void ModalBoxCloser::CloseActiveBox() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) {
    return;
  }
  shown_.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                 box->windowModality()});
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
    ok->click();
  } else {
    box->reject();  // the test then fails on the buttons it recorded
  }
}

}  // namespace nb::test
