// Start-up of the desktop program: the application, its two windows and the
// message loop. The program reads no command line of its own beyond
// --version.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "app/FoundRelays.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/UiTexts.h"
#include "protocol/SocketOptions.h"

int main(int argc, char* argv[]) {
  // The one word it answers without a window, for packaging and support.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("natterbox %s\n", NB_VERSION);
    return 0;
  }
  nb::RaiseOpenFileLimit();  // a descriptor per client of the relay
  // No error handler is installed (protocol/ErrorHook.h): the window has no
  // one to tell of a failure at the top of a thread that goes on, so the
  // default, which does nothing, stays.
  QApplication app(argc, argv);
  // The title under which the program is listed and the caption of its
  // error box. Not a display name: Qt would append that to every caption.
  QApplication::setApplicationName(nb::uitext::ApplicationTitle.toString());
  // The title bar and the task bar show the program's own icon rather than
  // the toolkit's; where the desktop entry is installed, Wayland finds the
  // same icon through it.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/natterbox.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("natterbox"));

  auto* main = new nb::TFrmNBMain();
  auto* addr = new nb::TFrmAddr(main);
  // Browsing from the start, so that the relays on the LAN are known by the
  // time the user opens the dialog; it never holds up the window.
  addr->Relays->Start();
  main->show();
  const int status = QApplication::exec();
  // The dialog first; the main window stops its network components before
  // its controls go.
  delete addr;
  delete main;
  return status;
}
