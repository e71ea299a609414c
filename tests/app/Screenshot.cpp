// Makes the README's screenshots, grabbed on Qt's offscreen platform: the
// window in server mode with a few users logged in (server.png), and a second
// window as a client of it in the middle of a conversation (client.png).
//
//   natterbox_screenshot <output directory>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "ModalScript.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TButton.h"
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
    std::fprintf(stderr, "usage: natterbox_screenshot <output directory>\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Natterbox"));

  auto* window = new nb::TFrmNBMain();
  new nb::TFrmAddr(window);
  window->resize(420, 300);
  window->show();

  // The usual port where it is free, so that the window's line about where
  // to connect reads as it will for most; any free port otherwise.
  nb::test::ModalScript script;
  script.Answer(nb::test::OkOnPort("4000"));
  QTest::mouseClick(window->BtnServer, Qt::LeftButton);
  if (!window->IdTCPServer1.Active()) {
    script.Answer(nb::test::OkOnPort("0"));
    QTest::mouseClick(window->BtnServer, Qt::LeftButton);
  }
  const int port = window->IdTCPServer1.Bindings[0].Port;

  auto* client = new nb::TFrmNBMain();
  new nb::TFrmAddr(client);
  client->resize(420, 300);
  client->show();
  script.Answer(nb::test::OkAt(QStringLiteral("127.0.0.1"), QString::number(port)));
  QTest::mouseClick(client->BtnClient, Qt::LeftButton);
  RunEventsFor(100);

  std::vector<nb::test::RawPeer> users;
  for (const char* name : {"alice", "bob"}) {
    users.push_back(nb::test::RawPeer::Connect(port));
    users.back().Send(std::string(name) + "\r\n");
    RunEventsFor(50);
  }
  users[0].Send("hi all\r\n");
  RunEventsFor(50);
  users[1].Send("lunch at noon?\r\n");
  RunEventsFor(50);
  client->MsgInput->setPlainText(QStringLiteral("yes, see you there\nI'll bring the slides"));
  QTest::mouseClick(client->BtnPost, Qt::LeftButton);
  RunEventsFor(50);
  window->MsgInput->setPlainText(QStringLiteral("Server restarts at six"));
  QTest::mouseClick(window->BtnPost, Qt::LeftButton);
  RunEventsFor(300);  // the client shows a line per 40 ms

  const QString dir = QString::fromLocal8Bit(argv[1]);
  const bool saved = window->grab().save(dir + QStringLiteral("/server.png")) &&
                     client->grab().save(dir + QStringLiteral("/client.png"));
  delete client;
  delete window;
  if (!saved) {
    std::fprintf(stderr, "cannot write to %s\n", argv[1]);
    return 1;
  }
  return 0;
}
