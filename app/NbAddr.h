#pragma once
// The address dialog: the host and port asked for at every press of a mode
// button. Created once and only hidden when closed, so its fields keep what
// was typed last.

#include <QDialog>

#include "app/toolkit/TSpinEdit.h"

class QLineEdit;
class QPushButton;

namespace nb {

class TFrmAddr : public QDialog {
  Q_OBJECT

 public:
  // What ShowModal returns.
  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;
  static constexpr int kDefaultPort = 4000;

  // UI thread only.
  explicit TFrmAddr(QWidget* parent);

  // Shows the dialog modally; mrOk from OK or Enter, mrCancel from Cancel,
  // Esc or the close box. UI thread only.
  int ShowModal();

  QLineEdit* EdtIP;
  TSpinEdit* EdtPort;
  QPushButton* BitBtn1;  // OK
  QPushButton* BitBtn2;  // Cancel

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  bool shownBefore_ = false;
};

// The address dialog, set when it is created and valid until the program ends.
extern TFrmAddr* FrmAddr;

}  // namespace nb
