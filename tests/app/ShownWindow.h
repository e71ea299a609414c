#pragma once
// The main window and its address dialog, made as the program makes them
// and shown, for the window programs that other tests drive.

#include <QTest>
#include <cstdio>
#include <memory>

#include "app/NbAddr.h"
#include "app/NbMain.h"

namespace nb::test {

struct ShownWindow {
  std::unique_ptr<TFrmNBMain> window;  // null when it was never shown
  TFrmAddr* dialog = nullptr;          // the window's child
};

// UI thread, with the QApplication made. Says so on standard error when the
// window is never shown.
inline ShownWindow ShowWindow() {
  ShownWindow shown{std::make_unique<TFrmNBMain>()};
  shown.dialog = new TFrmAddr(shown.window.get());
  shown.window->show();
  if (!QTest::qWaitForWindowExposed(shown.window.get())) {
    std::fprintf(stderr, "the window was never shown\n");
    shown.window.reset();
  }
  return shown;
}

}  // namespace nb::test
