#pragma once
// A main window with its address dialog, shown on the offscreen platform,
// and the means to press its buttons through the modal dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QSplitterHandle>
#include <QTest>
#include <functional>
#include <memory>

#include "ModalScript.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TButton.h"
#include "app/toolkit/TListBox.h"
#include "app/toolkit/TMemo.h"
#include "app/toolkit/TSpeedButton.h"

namespace nb::test {

// Runs the event loop until the condition holds or the time (five seconds
// unless given) passes.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<TFrmNBMain>();
    // A machine with Avahi running would announce the test's servers on
    // its real LAN.
    window->Announce = false;
    dialog = new TFrmAddr(window.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    delete dialog;
    window.reset();
  }

  void Press(TSpeedButton* button, DialogAnswer answer) {
    script.Answer(std::move(answer));
    QTest::mouseClick(button, Qt::LeftButton);
  }

  int ServerPort() { return window->IdTCPServer1.Bindings[0].Port; }
  bool ListShown() { return window->LbUser->isVisible() && window->SplList->isVisible(); }
  // The view holds the line (as held, whatever its wrapping on screen).
  static bool ViewHas(TFrmNBMain& w, const QString& line) {
    return Eventually([&] { return w.MsgView->Text().split("\r\n").contains(line); });
  }
  bool ViewHas(const QString& line) { return ViewHas(*window, line); }

  ModalScript script;
  std::unique_ptr<TFrmNBMain> window;
  TFrmAddr* dialog = nullptr;  // owned by the window, deleted first
};

}  // namespace nb::test
