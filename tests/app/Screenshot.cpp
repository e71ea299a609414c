// Makes the README's screenshot: the window in server mode with a few users
// logged in, grabbed on Qt's offscreen platform.
//
//   natterbox_screenshot <output.png>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "ModalScript.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TListBox.h"
#include "app/toolkit/TMemo.h"
#include "app/toolkit/TSpeedButton.h"
#include "support/RawPeer.h"

namespace {

void RunEventsFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: natterbox_screenshot <output.png>\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Natterbox"));

  auto* window = new nb::TFrmNBMain();
  new nb::TFrmAddr(window);
  window->resize(420, 300);
  window->show();

  nb::test::ModalScript script;
  script.Answer(nb::test::OkOnPort("0"));
  QTest::mouseClick(window->BtnServer, Qt::LeftButton);
  const int port = window->IdTCPServer1.Bindings[0].Port;

  std::vector<nb::test::RawPeer> users;
  for (const char* name : {"alice", "bob", "carol"}) {
    users.push_back(nb::test::RawPeer::Connect(port));
    users.back().Send(std::string(name) + "\r\n");
    RunEventsFor(50);
  }
  users[0].Send("hi all\r\n");
  RunEventsFor(50);
  users[1].Send("\"lunch at noon?\"\r\n");
  RunEventsFor(50);
  users[2].Send("yes,see you there\r\n");
  RunEventsFor(50);
  window->MsgInput->setPlainText(QStringLiteral("Server restarts at six"));
  QTest::mouseClick(window->BtnPost, Qt::LeftButton);
  RunEventsFor(200);

  const bool saved = window->grab().save(QString::fromLocal8Bit(argv[1]));
  delete window;
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
