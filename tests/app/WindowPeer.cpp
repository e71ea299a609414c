// The real main window as a peer that another program drives: the browser
// tests chat with it beside the page and a line client. It connects in
// client mode through the address dialog, then types every message it is
// given into its input and presses Post, and writes every line its
// conversation view shows, as the view holds it.
//
//   window_peer HOST PORT
//
// Standard input: one message per line, a JSON array of its lines, typed
// with Ctrl+Enter (the window's new-line key) between them; end of input
// closes the window. Standard output: each line of the view, in UTF-8.
// Standard error: "Logged in as NAME" once connected, and the text of every
// error box the window shows.

#include <unistd.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "ModalScript.h"
#include "ShownWindow.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TButton.h"
#include "app/toolkit/TMemo.h"
#include "app/toolkit/TSpeedButton.h"

namespace {

using nb::TFrmNBMain;

// Each character as the key press that types it. Not QTest::keyClicks,
// which goes through Latin-1 and would lose the rest of Unicode.
void Type(nb::TMemo* input, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
    i += length - 1;
  }
}

// Types the message's lines and presses Post; false if the line is no
// message.
bool Post(TFrmNBMain& window, const QByteArray& line) {
  const QJsonDocument message = QJsonDocument::fromJson(line);
  if (!message.isArray()) return false;
  const QJsonArray lines = message.array();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines.at(i).isString()) return false;
    if (i > 0) QTest::keyClick(window.MsgInput, Qt::Key_Return, Qt::ControlModifier);
    Type(window.MsgInput, lines.at(i).toString());
  }
  QTest::mouseClick(window.BtnPost, Qt::LeftButton);
  return true;
}

// Writes the view's lines not written yet; a line counts once the line
// break after it is there.
void WriteNewLines(TFrmNBMain& window, qsizetype& written) {
  const QStringList lines = window.MsgView->Text().split(QStringLiteral("\r\n"));
  const qsizetype complete = lines.size() - 1;
  if (complete <= written) return;
  for (qsizetype i = written; i < complete; ++i) {
    std::fputs(lines.at(i).toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  written = complete;
}

void WriteNewErrors(const nb::test::ModalScript& script, qsizetype& written) {
  for (; written < script.errors.size(); ++written) {
    std::fprintf(stderr, "Error box: %s\n", script.errors.at(written).toUtf8().constData());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_peer HOST PORT\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  nb::test::ShownWindow shown = nb::test::ShowWindow();
  if (!shown.window) return 1;
  std::unique_ptr<nb::TFrmNBMain>& window = shown.window;
  nb::TFrmAddr* dialog = shown.dialog;

  nb::test::ModalScript script;
  qsizetype errorsWritten = 0;
  script.Answer(nb::test::OkAt(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])));
  QTest::mouseClick(window->BtnClient, Qt::LeftButton);
  WriteNewErrors(script, errorsWritten);
  if (!window->IdTCPClient1.Connected()) {
    std::fprintf(stderr, "not connected to %s port %s\n", argv[1], argv[2]);
    return 1;
  }
  std::fprintf(stderr, "Logged in as %s\n", window->Client().LoginName().c_str());

  qsizetype linesWritten = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    WriteNewLines(*window, linesWritten);
    WriteNewErrors(script, errorsWritten);
  });
  watch.start(10);

  int status = 0;
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      input.setEnabled(false);
      QApplication::quit();
      return;
    }
    pending.append(buffer, got);
    // An error box runs an event loop of its own: no second post starts
    // inside the first.
    input.setEnabled(false);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
      const QByteArray line = pending.left(end);
      pending.remove(0, end + 1);
      if (!Post(*window, line)) {
        std::fprintf(stderr, "not a JSON array of lines: %s\n", line.constData());
        status = 2;
        QApplication::quit();
        return;
      }
    }
    input.setEnabled(true);
  });
  const int exitCode = QApplication::exec();
  WriteNewLines(*window, linesWritten);
  WriteNewErrors(script, errorsWritten);
  // As the program does: the dialog first, then the window, which logs out.
  delete dialog;
  window.reset();
  return status != 0 ? status : exitCode;
}
