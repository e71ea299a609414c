#include "app/NbAddr.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/FoundRelays.h"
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

  // Set on the host field as a list of its own, not as the field's
  // completer: a completer would open at every key typed, and typing an
  // address is to work as it always did.
  Relays = new FoundRelays(this);
  relayList_ = new QCompleter(Relays->Model(), this);
  relayList_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  relayList_->setWidget(EdtIP);
  relayList_->popup()->setFont(font());  // a window of its own, which the dialog's font misses
  connect(relayList_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          &TFrmAddr::ChooseRelay);
  EdtIP->installEventFilter(this);
  // Typing goes into the field, as ever, and the list gets out of its way.
  connect(EdtIP, &QLineEdit::textEdited, relayList_->popup(), &QWidget::hide);
}

bool TFrmAddr::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EdtIP) {
    const bool down = event->type() == QEvent::KeyPress &&
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
                      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
    // The click still places the cursor in the field.
    if (event->type() == QEvent::MouseButtonPress) ShowFoundRelays();
    if (down && ShowFoundRelays()) return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TFrmAddr::ShowFoundRelays() {
  if (Relays->Model()->rowCount() == 0) return false;
  QAbstractItemView* popup = relayList_->popup();
  if (popup->isVisible()) return true;
  relayList_->setCompletionPrefix(QString());
  // The entries are wider than the field; the list is as wide as they are.
  QRect below = EdtIP->rect();
  const int needed = popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width() +
                     2 * popup->frameWidth();
  below.setWidth(std::max(below.width(), needed));
  relayList_->complete(below);
  // The first relay is current, so that Down and Enter take it.
  popup->setCurrentIndex(relayList_->completionModel()->index(0, 0));
  return true;
}

void TFrmAddr::ChooseRelay(const QModelIndex& index) {
  EdtIP->setText(index.data(FoundRelays::HostRole).toString());
  EdtPort->SetValue(index.data(FoundRelays::PortRole).toInt());
  EdtIP->setFocus();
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
