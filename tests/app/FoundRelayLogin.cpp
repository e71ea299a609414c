// The window finding a relay on the LAN and logging in to it, as a user
// would: it presses Client, waits in the address dialog until the relay
// NAME at ADDRESS is offered, opens the host field's list with a click and
// types a digit, opens it with Down and closes it with Esc, opens it again,
// chooses the entry with Down and Enter, and presses Enter for OK.
//
//   found_relay_login NAME ADDRESS
//
// Standard error: "Dialog open" once the dialog is up (the relay may be
// started after it: the list is to follow the LAN while the dialog is
// open), "Chose HOST PORT" with what the fields then hold, and "Logged in
// as NAME" once the window's client has logged in; otherwise what went
// wrong, with status 1. Run by tests/discovery/found-relay-login.sh.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "ModalScript.h"
#include "ShownWindow.h"
#include "app/FoundRelays.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TMemo.h"
#include "app/toolkit/TSpeedButton.h"

namespace {

bool Eventually(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);  // sleeps between events, unlike processEvents
  }
  return true;
}

int RowOf(const QAbstractItemModel& model, const QString& prefix) {
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.index(row, 0).data().toString().startsWith(prefix)) return row;
  }
  return -1;
}

// Inside the dialog's modal loop: finds and chooses the relay, then OK.
// False, with the reason said, if any step fails; the dialog is then
// cancelled.
bool ChooseRelay(nb::TFrmAddr& dialog, const QString& entryPrefix) {
  auto failed = [&](const char* why) {
    std::fprintf(stderr, "%s\n", why);
    if (dialog.isVisible()) dialog.reject();
    return false;
  };
  if (!Eventually([&] { return dialog.isActiveWindow(); }, 5000)) {
    return failed("the dialog never became active");
  }
  std::fprintf(stderr, "Dialog open\n");
  QStandardItemModel& model = *dialog.Relays->Model();
  if (!Eventually([&] { return RowOf(model, entryPrefix) >= 0; }, 30000)) {
    return failed("the relay was never offered");
  }
  auto* completer = dialog.findChild<QCompleter*>();
  if (completer == nullptr) return failed("the host field has no list");
  QAbstractItemView* list = completer->popup();
  // A click opens the list, and typing, which goes into the field as ever,
  // closes it; Down opens it, and Esc closes just the list.
  const QString typed = dialog.EdtIP->text();
  QTest::mouseClick(dialog.EdtIP, Qt::LeftButton);
  if (!list->isVisible()) return failed("a click did not open the list of relays");
  QTest::keyClick(list, Qt::Key_9);
  if (list->isVisible() || dialog.EdtIP->text() == typed) {
    return failed("typing with the list open did not type into the field, closing the list");
  }
  QTest::keyClick(dialog.EdtIP, Qt::Key_Down);
  if (!list->isVisible()) return failed("Down did not open the list of relays");
  QTest::keyClick(list, Qt::Key_Escape);
  if (list->isVisible() || !dialog.isVisible()) {
    return failed("Esc in the list did not close just the list");
  }
  QTest::keyClick(dialog.EdtIP, Qt::Key_Down);
  for (int i = 0; i <= model.rowCount(); ++i) {
    if (list->currentIndex().data().toString().startsWith(entryPrefix)) break;
    QTest::keyClick(list, Qt::Key_Down);
  }
  QTest::keyClick(list, Qt::Key_Return);
  if (list->isVisible()) return failed("Enter left the list open");
  if (!dialog.isVisible()) return failed("choosing a relay closed the dialog");
  std::fprintf(stderr, "Chose %s %d\n", dialog.EdtIP->text().toUtf8().constData(),
               dialog.EdtPort->Value());
  QTest::keyClick(dialog.EdtIP, Qt::Key_Return);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: found_relay_login NAME ADDRESS\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString entryPrefix = QString::fromLocal8Bit(argv[1]) + QStringLiteral(" \u2014 ") +
                              QString::fromLocal8Bit(argv[2]) + QStringLiteral(":");
  nb::test::ShownWindow shown = nb::test::ShowWindow();
  if (!shown.window) return 1;
  std::unique_ptr<nb::TFrmNBMain>& window = shown.window;
  nb::TFrmAddr* dialog = shown.dialog;
  dialog->Relays->Start();
  nb::test::ModalScript script;  // closes error boxes, keeping their text
  bool chosen = false;
  QTimer::singleShot(0, dialog, [&] { chosen = ChooseRelay(*dialog, entryPrefix); });
  QTest::mouseClick(window->BtnClient, Qt::LeftButton);
  for (const QString& error : script.errors) {
    std::fprintf(stderr, "Error box: %s\n", error.toUtf8().constData());
  }
  const auto welcomed = [&] {
    return window->MsgView->Text()
        .split(QStringLiteral("\r\n"))
        .contains(QStringLiteral("Welcome to the Natterbox."));
  };
  int status = 1;
  if (!chosen) {
    // ChooseRelay said why.
  } else if (!window->IdTCPClient1.Connected() || !Eventually(welcomed, 10000)) {
    std::fprintf(stderr, "not logged in to the relay chosen\n");
  } else {
    std::fprintf(stderr, "Logged in as %s\n", window->Client().LoginName().c_str());
    status = 0;
  }
  delete dialog;
  window.reset();
  return status;
}
