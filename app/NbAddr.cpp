#include "app/NbAddr.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "app/toolkit/DialogFont.h"
#include "app/toolkit/FocusFrame.h"

namespace nb {

TFrmAddr* FrmAddr = nullptr;

namespace {
constexpr int kClientWidth = 163;
constexpr int kClientHeight = 57;
}  // namespace

TFrmAddr::TFrmAddr(QWidget* parent) : QDialog(parent) {
  FrmAddr = this;
  setWindowTitle(QStringLiteral("Input IP/Port"));
  // A dialog border: a title bar with a close box, no resizing, no
  // minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(DialogFont());

  EdtIP = new QLineEdit(QStringLiteral("127.0.0.1"), this);
  EdtIP->setGeometry(4, 4, 97, 22);
  EdtIP->setFrame(false);  // the flat single-line bevel below stands for the frame
  EdtIP->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); }"));

  EdtPort = new TSpinEdit(this);
  EdtPort->setGeometry(104, 4, 57, 22);
  EdtPort->MinValue = 0;
  EdtPort->MaxValue = 65535;
  EdtPort->SetValue(kDefaultPort);
  // Their own frames are flat and the same with or without the focus.
  new FocusFrame(EdtIP);
  new FocusFrame(EdtPort);

  BitBtn1 =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  BitBtn1->setGeometry(4, 28, 77, 25);
  BitBtn1->setDefault(true);
  BitBtn1->setAutoDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                            QStringLiteral("Cancel"), this);
  BitBtn2->setGeometry(84, 28, 77, 25);
  // Enter presses the focused button, and OK only while neither has the
  // focus: a focused auto-default button stands in for the default one.
  BitBtn2->setAutoDefault(true);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  // Tab goes from the port field to Cancel, to OK, to the host field.
  setTabOrder(EdtPort, BitBtn2);
  setTabOrder(BitBtn2, BitBtn1);
  setTabOrder(BitBtn1, EdtIP);
}

int TFrmAddr::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TFrmAddr::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the main window the first time; later showings keep the
  // position the dialog last had.
  if (!shownBefore_) {
    shownBefore_ = true;
    setAttribute(Qt::WA_Moved, true);
  }
  FormShow();
}

void TFrmAddr::FormShow() {
  // A disabled control cannot take the focus, so the choice follows the host
  // field's state.
  if (EdtIP->isEnabled()) {
    EdtIP->setFocus();
  } else {
    EdtPort->setFocus();
  }
}

}  // namespace nb
