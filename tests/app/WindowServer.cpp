// The window's server mode, driven line by line from standard input, for
// the tests that watch it from another machine of the LAN:
//
//   serve   presses Server, port 0 in the dialog; says "Serving PORT"
//   raise   presses Server again, which stops the server; says "Stopped"
//   close   closes the window, which stays in memory; says "Closed"
//
// End of input ends the program. Anything going wrong is said on standard
// error, with status 1. Run by tests/discovery/window-server.sh.

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "ModalScript.h"
#include "ShownWindow.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TSpeedButton.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  nb::test::ShownWindow shown = nb::test::ShowWindow();
  if (!shown.window) return 1;
  std::unique_ptr<nb::TFrmNBMain>& window = shown.window;
  nb::TFrmAddr* dialog = shown.dialog;
  nb::test::ModalScript script;
  int status = 0;
  for (std::string command; status == 0 && std::getline(std::cin, command);) {
    if (command == "serve" || command == "raise") {
      const bool serve = command == "serve";
      script.Answer(serve ? nb::test::OkOnPort(QStringLiteral("0")) : nb::test::Ok());
      QTest::mouseClick(window->BtnServer, Qt::LeftButton);
      if (window->IdTCPServer1.Active() != serve || window->BtnServer->Down() != serve) {
        std::fprintf(stderr, "Server did not %s\n", serve ? "start" : "stop");
        status = 1;
      } else if (serve) {
        std::fprintf(stderr, "Serving %d\n", window->IdTCPServer1.Bindings[0].Port);
      } else {
        std::fprintf(stderr, "Stopped\n");
      }
    } else if (command == "close") {
      window->close();
      std::fprintf(stderr, "Closed\n");
    } else {
      std::fprintf(stderr, "unknown command: %s\n", command.c_str());
      status = 1;
    }
    for (const QString& error : script.errors) {
      std::fprintf(stderr, "Error box: %s\n", error.toUtf8().constData());
      status = 1;
    }
  }
  delete dialog;
  window.reset();
  return status;
}
