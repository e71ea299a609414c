#pragma once
// The address dialog: the host and port asked for at every press of a mode
// button. Created once and only hidden when closed, so its fields keep what
// was typed last. The host field offers the relays found on the LAN: Down
// or a click opens the list, and choosing one fills host and port.

#include <QDialog>

#include "app/toolkit/TSpinEdit.h"

class QCompleter;
class QLineEdit;
class QModelIndex;
class QPushButton;

namespace nb {

class FoundRelays;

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
  // The relays found on the LAN; the program starts their browsing
  // (Relays->Start()), and until then the list is empty.
  FoundRelays* Relays;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  // Opens the list of found relays below the host field, if any were found.
  bool ShowFoundRelays();
  void ChooseRelay(const QModelIndex& index);

  QCompleter* relayList_;
  bool shownBefore_ = false;
};

// The address dialog, set when it is created and valid until the program ends.
extern TFrmAddr* FrmAddr;

}  // namespace nb
