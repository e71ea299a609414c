/*
 * Polls the active modal window every 5 ms, so windows opened by a press are answered from the
 * event loop they run. A message box has its text recorded and is closed with OK; the address
 * dialog takes the front queued answer, notes the focused field, fills any set fields and clicks
 * OK or Cancel.
 */
#include "ModalScript.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/NbAddr.h"

namespace nb::test {

ModalScript::ModalScript() {
  connect(&poll_, &QTimer::timeout, this, &ModalScript::Poll);
  poll_.start(5);
}

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    errors.push_back(box->text());
    box->button(QMessageBox::Ok)->click();
    return;
  }
  if (modal != FrmAddr || answers_.empty()) return;
  // An unmet when leaves the answer queued, and the dialog up, for a later tick.
  if (answers_.front().when && !answers_.front().when()) return;
  DialogAnswer answer = answers_.front();
  answers_.pop_front();
  ++dialogsShown;
  dialogFocus.push_back(FrmAddr->focusWidget() == FrmAddr->EdtIP     ? "EdtIP"
                        : FrmAddr->focusWidget() == FrmAddr->EdtPort ? "EdtPort"
                                                                     : "other");
  if (answer.host) FrmAddr->EdtIP->setText(*answer.host);
  if (answer.port) FrmAddr->EdtPort->setText(*answer.port);
  (answer.ok ? FrmAddr->BitBtn1 : FrmAddr->BitBtn2)->click();
}

}  // namespace nb::test
