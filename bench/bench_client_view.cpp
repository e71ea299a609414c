// How fast a client window shows a flood, and how quickly typing gets through
// meanwhile. A scripted server on loopback sends --lines lines as fast as the
// connection takes them to a real main window, connected through its Client
// button and address dialog; a second thread posts a key event to the input
// every --key-interval-ms milliseconds for as long as the flood is being
// shown. Runs on Qt's offscreen platform unless another is asked for. Prints
// one JSON line.
//
//   bench_client_view [--lines N] [--line-bytes N] [--key-interval-ms N]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListen.h"
#include "app/NbAddr.h"
#include "app/NbMain.h"
#include "app/toolkit/TMemo.h"
#include "app/toolkit/TSpeedButton.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int lines = 300000;
  std::size_t lineBytes = 48;  // including CR LF
  int keyIntervalMs = 10;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const long value = std::stol(argv[i + 1]);
    if (name == "--lines")
      options.lines = static_cast<int>(value);
    else if (name == "--line-bytes")
      options.lineBytes = static_cast<std::size_t>(value);
    else if (name == "--key-interval-ms")
      options.keyIntervalMs = static_cast<int>(value);
    else
      throw std::runtime_error("unknown option " + name);
  }
  options.lineBytes = std::max<std::size_t>(options.lineBytes, 16);
  return options;
}

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

// The whole flood, numbered lines padded to the same length.
std::string Flood(const Options& options) {
  std::string flood;
  flood.reserve(options.lineBytes * static_cast<std::size_t>(options.lines));
  for (int i = 1; i <= options.lines; ++i) {
    std::string line = "bob: line " + std::to_string(i) + " ";
    line.resize(options.lineBytes - 2, 'x');
    flood += line + "\r\n";
  }
  return flood;
}

// Accepts the window's connection, reads its login line, sends the flood and
// keeps the connection open until stop is set.
std::thread StartServer(int listenFd, const std::string& flood, std::atomic<bool>& stop) {
  return std::thread([listenFd, &flood, &stop] {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) return;
    for (char c = 0; c != '\n';) {
      if (::recv(fd, &c, 1, 0) != 1) break;
    }
    for (std::size_t sent = 0; sent < flood.size();) {
      const ssize_t n = ::send(fd, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
  });
}

// Records when each posted key reaches the input; the key carries the time
// of its posting as its timestamp.
class KeyLatency : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto posted = static_cast<std::int64_t>(static_cast<QKeyEvent*>(event)->timestamp());
      keys.push_back({posted, NowUs() - posted});
    }
    return QObject::eventFilter(watched, event);
  }
  // Those posted between the two times, in microseconds.
  std::vector<std::int64_t> LatenciesUs(std::int64_t from, std::int64_t to) const {
    std::vector<std::int64_t> latencies;
    for (const Key& key : keys) {
      if (key.postedUs >= from && key.postedUs <= to) latencies.push_back(key.latencyUs);
    }
    return latencies;
  }

 private:
  struct Key {
    std::int64_t postedUs;
    std::int64_t latencyUs;
  };
  std::vector<Key> keys;  // the UI thread only
};

// Posts a key, then a Backspace, and so on, to the input until stop is set.
std::thread StartTyping(QWidget* input, int intervalMs, std::atomic<bool>& stop) {
  return std::thread([input, intervalMs, &stop] {
    for (bool letter = true; !stop; letter = !letter) {
      const Qt::Key code = letter ? Qt::Key_A : Qt::Key_Backspace;
      const QString text = letter ? QStringLiteral("a") : QString();
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        auto* key = new QKeyEvent(type, code, Qt::NoModifier, text);
        key->setTimestamp(static_cast<quint64>(NowUs()));
        QCoreApplication::postEvent(input, key);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
  });
}

// How many lines of the flood the view has shown: the number of its newest
// line. Counting the view's lines would stop at the view's limit, and would
// count the window's own line about the connect.
int Shown(const nb::TMemo& view) {
  constexpr QLatin1StringView kPrefix("bob: line ");
  const QString newest = view.document()->lastBlock().previous().text();
  if (!newest.startsWith(kPrefix)) return 0;
  return newest.mid(kPrefix.size()).section(u' ', 0, 0).toInt();
}

// The process's resident memory now, in MiB; the flood the scripted server
// holds (lines times bytes) is part of it.
double ResidentMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return static_cast<double>(kib) / 1024.0;
}

double PercentileMs(std::vector<std::int64_t> us, double fraction) {
  if (us.empty()) return 0;
  std::sort(us.begin(), us.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(us.size() - 1) + 0.5);
  return static_cast<double>(us[at]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  try {
    const Options options = Parse(argc, argv);
    QApplication app(argc, argv);
    const std::string flood = Flood(options);
    int port = 0;
    const int listenFd = bench::ListenLoopback(port);
    std::atomic<bool> stop{false};
    std::thread server = StartServer(listenFd, flood, stop);

    nb::TFrmNBMain window;
    auto* dialog = new nb::TFrmAddr(&window);
    window.show();
    KeyLatency keys;
    window.MsgInput->installEventFilter(&keys);

    // Connects as a user does: the Client button, then OK in the dialog.
    QTimer::singleShot(0, [&] {
      dialog->EdtIP->setText(QStringLiteral("127.0.0.1"));
      dialog->EdtPort->setText(QString::number(port));
      dialog->BitBtn1->click();
    });
    window.BtnClient->click();

    const Clock::time_point start = Clock::now();
    // Made here, on the UI thread, before the typing thread's first key
    // would make it on its own.
    QInputDevice::primaryKeyboard();
    // Keys posted while the flood is shown count; the rest are only typing.
    std::thread typing = StartTyping(window.MsgInput, options.keyIntervalMs, stop);
    std::int64_t firstUs = 0;  // the first line shown
    std::int64_t lastUs = 0;   // the last line shown, or the time given up
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      const int shown = Shown(*window.MsgView);
      if (shown > 0 && firstUs == 0) firstUs = NowUs();
      if (shown >= options.lines || Clock::now() - start > std::chrono::minutes(2)) {
        lastUs = NowUs();
        QApplication::quit();
      }
    });
    poll.start(1);
    QApplication::exec();
    stop = true;
    typing.join();
    QApplication::processEvents();  // the keys still on their way
    const int shown = Shown(*window.MsgView);
    const int kept = window.MsgView->document()->blockCount() - 1;
    const double residentMiB = ResidentMiB();
    window.Client().Disconnect();
    ::shutdown(listenFd, SHUT_RDWR);  // in case the window never connected
    server.join();
    ::close(listenFd);
    delete dialog;

    const double seconds = static_cast<double>(lastUs - firstUs) / 1e6;
    const std::vector<std::int64_t> latencies = keys.LatenciesUs(firstUs, lastUs);
    std::printf(
        "{\"bench\":\"client_view\",\"lines\":%d,\"shown\":%d,\"kept\":%d,\"line_bytes\":%zu,"
        "\"seconds\":%.2f,\"lines_per_s\":%.0f,\"keys\":%zu,\"key_latency_ms\":"
        "{\"p50\":%.2f,\"p99\":%.2f,\"max\":%.2f},\"resident_mib\":%.1f}\n",
        options.lines, shown, kept, options.lineBytes, seconds, shown / seconds, latencies.size(),
        PercentileMs(latencies, 0.5), PercentileMs(latencies, 0.99), PercentileMs(latencies, 1.0),
        residentMiB);
    return shown == options.lines ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_client_view: %s\n", e.what());
    return 2;
  }
}
