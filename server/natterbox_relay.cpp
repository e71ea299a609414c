// natterbox-relay: the relay without a window, for machines without a
// desktop. Everything the window's conversation view would get goes to
// standard output; SIGINT or SIGTERM stops the relay as the window's Server
// button does.

#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "protocol/Errors.h"
#include "protocol/TIdTCPServer.h"
#include "server/Relay.h"
#include "server/StreamView.h"

namespace {

constexpr int kDefaultPort = 4000;
constexpr const char* kUsage = "usage: natterbox-relay [--port N]";

// The port from the command line; nullopt after printing the usage.
std::optional<int> ParseArgs(int argc, char** argv, int& exitCode) {
  int port = kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "%s\n  Relays chat lines between the clients on TCP port N (default %d; 0 picks "
          "a free one)\n  and writes the conversation to standard output.\n",
          kUsage, kDefaultPort);
      exitCode = 0;
      return std::nullopt;
    }
    if (arg == "--port" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.rfind("--port=", 0) == 0) {
      value = arg.substr(7);
    } else {
      std::fprintf(stderr, "%s\n", kUsage);
      exitCode = 2;
      return std::nullopt;
    }
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || number < 0 || number > 65535) {
      std::fprintf(stderr, "%s\n", kUsage);
      exitCode = 2;
      return std::nullopt;
    }
    port = static_cast<int>(number);
  }
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  // Comma decoding and letter case follow the locale's character set.
  std::setlocale(LC_ALL, "");
  int exitCode = 0;
  std::optional<int> port = ParseArgs(argc, argv, exitCode);
  if (!port) return exitCode;

  // Signals are taken by one thread with sigwait; every other thread,
  // including the peers started below, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the relay

  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false;  // guarded by mutex
  bool stop = false;     // guarded by mutex

  nb::TIdTCPServer server;
  nb::StreamView view(stdout);
  nb::Relay relay(server, view, [&] {
    std::scoped_lock lock(mutex);
    pending = true;
    changed.notify_one();
  });
  server.DefaultPort = *port;
  server.Bindings.Add();
  try {
    server.SetActive(true);
  } catch (const nb::NetError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "Listening on port %d\n", server.Bindings[0].Port);

  std::thread signalWaiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::scoped_lock lock(mutex);
    stop = true;
    changed.notify_one();
  });

  // This thread owns the view: it shows what the relay reports until a
  // signal asks it to stop.
  for (bool stopping = false; !stopping;) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return pending || stop; });
      pending = false;
      stopping = stop;
    }
    relay.Deliver();
  }
  signalWaiter.join();

  // The peers' leave notices are shown while the stop waits for them.
  server.OnStopWaiting = [&] { relay.Deliver(); };
  for (;;) {
    try {
      server.SetActive(false);
      break;
    } catch (const nb::NetError& e) {
      // A peer still inside a handler: its socket is closed and its writes
      // are bounded, so it ends; wait again.
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  relay.Deliver();
  return 0;
}
