// Start-up of the desktop program.

#include <QApplication>
#include <QMainWindow>

#include "protocol/TIdTCPClient.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Natterbox");
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Natterbox - ") +
                        QString::fromLocal8Bit(nb::TIdTCPClient::LocalName()));
  window.resize(276, 271);
  window.show();
  return QApplication::exec();
}
