// natterbox-relay: the relay without a window, for machines without a
// desktop. Everything the window's conversation view would get goes to
// standard output; SIGINT or SIGTERM stops the relay as the window's Server
// button does, and a second one during the stop ends the process at once.

#include <arpa/inet.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "discovery/BindInterface.h"
#include "discovery/RelayAnnouncer.h"
#include "discovery/ServiceName.h"
#include "protocol/CondVar.h"
#include "protocol/ErrorHook.h"
#include "protocol/Errors.h"
#include "protocol/Mutex.h"
#include "protocol/SocketErrors.h"
#include "protocol/SocketOptions.h"
#include "protocol/TIdTCPServer.h"
#include "server/OutputPump.h"
#include "server/Relay.h"
#include "server/ReportWriter.h"
#include "server/StreamView.h"
#include "server/WebPage.h"

namespace {

constexpr int kDefaultPort = 4000;
constexpr int kMapThreshold = 128 * 1024;
constexpr const char* kUsage =
    "usage: natterbox-relay [--port N] [--bind ADDRESS] [--stall-timeout S] "
    "[--keepalive-idle S] [--keepalive-interval S] [--keepalive-count N] [--web PORT] "
    "[--web-origin ORIGIN]... [--web-host NAME]... [--no-announce] [--version]";
// Exit codes beyond 0: the relay could not start, or it was told wrong.
constexpr int kStartFailed = 1;
constexpr int kBadUsage = 2;

struct Options {
  int port = kDefaultPort;
  std::string bind;  // one local IPv4 address; empty: all of them
  // Seconds a client may take no byte while lines wait for it.
  int stallSeconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(nb::Relay::kWriteBound).count());
  nb::KeepAlive keepAlive;
  int webPort = -1;  // the browsers' port; -1: none
  // Origins whose pages may open the chat's WebSocket besides the page's own.
  std::vector<std::string> webOrigins;
  // Names browsers may reach the page by besides addresses, localhost and
  // this machine's host name.
  std::vector<std::string> webHosts;
  bool announce = true;  // on the LAN, through Avahi
};

// The names a browser on the LAN reaches this machine by without help: its
// host name, and that name under .local where the network resolves it.
std::vector<std::string> OwnHostNames() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
  std::vector<std::string> names{name};
  if (names[0].find('.') == std::string::npos) names.push_back(names[0] + ".local");
  return names;
}

// Takes ADDRESS for --bind if it is a dotted IPv4 address; whether the
// machine has it is for the bind to tell.
bool SetBind(Options& options, const std::string& value) {
  in_addr address{};
  if (inet_pton(AF_INET, value.c_str(), &address) != 1) {
    std::fprintf(stderr,
                 "natterbox-relay: --bind takes an IPv4 address of this machine, such as "
                 "192.168.1.10; \"%s\" is not one\n",
                 value.c_str());
    return false;
  }
  options.bind = value;
  return true;
}

struct IntOption {
  const char* name;
  int Options::*field = nullptr;
  int nb::KeepAlive::*keepAliveField = nullptr;
  long min;
  long max;
};

constexpr IntOption kOptions[] = {
    {"--port", &Options::port, nullptr, 0, 65535},
    {"--web", &Options::webPort, nullptr, 0, 65535},
    {"--stall-timeout", &Options::stallSeconds, nullptr, 1, 86400},
    {"--keepalive-idle", nullptr, &nb::KeepAlive::idleSeconds, 1, 32767},
    {"--keepalive-interval", nullptr, &nb::KeepAlive::intervalSeconds, 1, 32767},
    {"--keepalive-count", nullptr, &nb::KeepAlive::probes, 1, 127},
};

bool SetOption(Options& options, const IntOption& option, const std::string& value) {
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || number < option.min || number > option.max) return false;
  if (option.field) options.*option.field = static_cast<int>(number);
  if (option.keepAliveField) options.keepAlive.*option.keepAliveField = static_cast<int>(number);
  return true;
}

// The options from the command line (--name N or --name=N); nullopt after
// printing the usage, with exitCode set.
std::optional<Options> ParseArgs(int argc, char** argv, int& exitCode) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "%s\n  Relays chat lines between the clients on TCP port N (default %d; 0 picks "
          "a free one)\n  and writes the conversation to standard output. A client whose "
          "connection takes no\n  byte for S seconds while lines wait for it is dropped "
          "(default %d). The keep-alive\n  options set how soon a client that vanished "
          "without closing is dropped\n  (default 60 s idle, then 6 probes 10 s apart).\n"
          "  --web PORT also serves the chat page to browsers on PORT (0 picks a free\n  one), "
          "on the same address; its WebSocket takes pages of its own origin,\n  and of each "
          "--web-origin ORIGIN (such as https://chat.example). It answers requests\n  "
          "that name it by an address, localhost, this machine's name, or a\n  --web-host NAME.\n"
          "  The relay announces itself on the LAN through Avahi (DNS-SD) as \"Natterbox on\n  "
          "HOST\", and its page too; --no-announce leaves that out.\n",
          kUsage, kDefaultPort, Options{}.stallSeconds);
      exitCode = 0;
      return std::nullopt;
    }
    if (arg == "--version") {
      std::printf("natterbox-relay %s\n", NB_VERSION);
      exitCode = 0;
      return std::nullopt;
    }
    if (arg == "--no-announce") {
      options.announce = false;
      continue;
    }
    if (arg == "--bind" && i + 1 < argc) {
      if (!SetBind(options, argv[++i])) {
        exitCode = kBadUsage;
        return std::nullopt;
      }
      continue;
    }
    if (arg == "--web-origin" && i + 1 < argc) {
      options.webOrigins.emplace_back(argv[++i]);
      continue;
    }
    if (arg.rfind("--web-origin=", 0) == 0) {
      options.webOrigins.push_back(arg.substr(13));
      continue;
    }
    if (arg == "--web-host" && i + 1 < argc) {
      options.webHosts.emplace_back(argv[++i]);
      continue;
    }
    if (arg.rfind("--web-host=", 0) == 0) {
      options.webHosts.push_back(arg.substr(11));
      continue;
    }
    if (arg.rfind("--bind=", 0) == 0) {
      if (!SetBind(options, arg.substr(7))) {
        exitCode = kBadUsage;
        return std::nullopt;
      }
      continue;
    }
    bool taken = false;
    for (const IntOption& option : kOptions) {
      const std::string name = option.name;
      if (arg == name && i + 1 < argc) {
        taken = SetOption(options, option, argv[++i]);
      } else if (arg.rfind(name + "=", 0) == 0) {
        taken = SetOption(options, option, arg.substr(name.size() + 1));
      } else {
        continue;
      }
      break;
    }
    if (!taken) {
      std::fprintf(stderr, "%s\n", kUsage);
      exitCode = kBadUsage;
      return std::nullopt;
    }
  }
  // Each keep-alive option is within what the system takes, but together
  // they may make a limit on unacknowledged data that the socket cannot
  // hold; cut short, it would drop a client sooner than the options say.
  const long long userTimeoutMs = nb::UserTimeoutMs(options.keepAlive);
  if (userTimeoutMs > nb::kMaxUserTimeoutMs) {
    std::fprintf(stderr,
                 "natterbox-relay: the keep-alive options add up to %lld seconds (idle + "
                 "interval * count); the most is %lld\n",
                 userTimeoutMs / 1000, nb::kMaxUserTimeoutMs / 1000);
    exitCode = kBadUsage;
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // A failure at the top of a thread that goes on (a peer, the writer, the
  // listening thread) leaves one line on standard error, and the relay goes
  // on. The line is written whole or dropped and counted, never waited
  // for: a standard error that nobody reads must not stop the thread that
  // reports. Never destroyed, as threads may report during exit.
  static nb::ReportWriter* const reports = new nb::ReportWriter(STDERR_FILENO);
  nb::SetErrorHandler(
      [](std::string_view where, std::string_view what) { reports->Write(where, what); });
  // Comma decoding and letter case follow the locale's character set.
  std::setlocale(LC_ALL, "");
  int exitCode = 0;
  std::optional<Options> options = ParseArgs(argc, argv, exitCode);
  if (!options) return exitCode;
  nb::SetKeepAlive(options->keepAlive);
  nb::RaiseOpenFileLimit();  // a descriptor per client
  // Big buffers (batches of relay lines held for a slow client, the output
  // buffer) are mapped and unmapped on their own. Left to the allocator's
  // sliding threshold they came from the heaps of many threads, and a flood
  // left the relay twice its size long after it ended.
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);

  // Signals are taken by one thread with sigwait; every other thread,
  // including the peers started below, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the relay

  // What the main thread waits for: something for the view, or the stop.
  struct {
    nb::Mutex lock;
    nb::CondVar changed;
    bool pending NB_GUARDED_BY(lock) = false;
    bool stop NB_GUARDED_BY(lock) = false;
  } wake;

  nb::TIdTCPServer server;
  // Standard output is written by a thread of its own, so a reader that
  // stops (a full pipe, a stopped pager) costs entries, never the chat.
  nb::OutputPump output(STDOUT_FILENO, STDERR_FILENO);
  nb::StreamView view(output);
  nb::Relay relay(server, view, [&] {
    nb::MutexLock lock(wake.lock);
    wake.pending = true;
    wake.changed.NotifyOne();
  });
  server.PeerWriteTimeout = std::chrono::seconds(options->stallSeconds);
  server.DefaultPort = options->port;
  server.Bindings.Add().IP = options->bind;
  if (options->webPort >= 0) {
    nb::TIdTCPServer::Binding& web = server.Bindings.Add();
    web.IP = options->bind;
    web.Port = options->webPort;
    web.Kind = nb::TIdTCPServer::BindingKind::Web;
    server.WebOrigins = options->webOrigins;
    server.WebHosts = OwnHostNames();
    server.WebHosts.insert(server.WebHosts.end(), options->webHosts.begin(),
                           options->webHosts.end());
    server.OnWebRequest = nb::WebPageResponse;
  }
  try {
    server.SetActive(true);
  } catch (const nb::SocketError& e) {
    if (!options->bind.empty() && e.Code() == nb::kErrAddrNotAvail) {
      std::fprintf(stderr, "natterbox-relay: %s is not an address of this machine\n",
                   options->bind.c_str());
      return kBadUsage;
    }
    std::fprintf(stderr, "%s\n", e.what());
    return kStartFailed;
  } catch (const nb::NetError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kStartFailed;
  }
  std::fprintf(stderr, "Listening on port %d\n", server.Bindings[0].Port);
  if (options->webPort >= 0) std::fprintf(stderr, "Web page on port %d\n", server.Bindings[1].Port);

  // Avahi missing is no reason not to chat. It is said once: the announcer
  // reports each change, and a daemon that restarts now and then (or a bus
  // that comes and goes) is not worth a line each time in the journal.
  std::atomic<bool> saidUnannounced{false};
  nb::discovery::RelayAnnouncer announcer(
      [&](nb::discovery::RelayAnnouncer::State state, const std::string& why) {
        if (state != nb::discovery::RelayAnnouncer::State::NotAnnounced) return;
        if (saidUnannounced.exchange(true)) return;
        std::fprintf(stderr, "natterbox-relay: not announced on the network: %s\n", why.c_str());
      });
  // A relay bound to one address is announced where that address is, and
  // one bound to loopback nowhere: the others could not reach it.
  const int interface = nb::discovery::BindInterface(options->bind);
  if (options->announce && interface == nb::discovery::kNoInterface) {
    std::fprintf(stderr,
                 "natterbox-relay: not announced on the network: it listens on %s, which no "
                 "other machine reaches\n",
                 options->bind.c_str());
  } else if (options->announce) {
    announcer.Start(nb::discovery::DefaultServiceName(), server.Bindings[0].Port,
                    options->webPort >= 0 ? server.Bindings[1].Port : -1, interface);
  }

  // A second signal during the stop ends the process at once with 1, as
  // daemons do, for a stop that takes too long. Once the stop is done this
  // thread is sent a signal of the process's own to end it.
  std::atomic<bool> stopped{false};  // set by the main thread once the stop is done
  std::thread signalWaiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    {
      nb::MutexLock lock(wake.lock);
      wake.stop = true;
    }
    wake.changed.NotifyOne();
    sigwait(&stopSignals, &signal);
    if (!stopped) _exit(1);
  });

  // This thread owns the view: it shows what the relay reports until a
  // signal asks it to stop. After a second without anything to show it
  // hands memory freed since the last busy spell back to the system, so a
  // burst (a flood, thousands of joins) does not leave the relay big.
  constexpr auto kIdleTrim = std::chrono::seconds(1);
  bool trimmed = true;
  for (bool stopping = false; !stopping;) {
    {
      nb::MutexLock lock(wake.lock);
      const auto idleUntil = std::chrono::steady_clock::now() + kIdleTrim;
      while (!wake.pending && !wake.stop && wake.changed.WaitUntil(wake.lock, idleUntil)) {
      }
      if (!wake.pending && !wake.stop) {
        lock.Unlock();
        if (!trimmed) malloc_trim(0);
        trimmed = true;
        continue;
      }
      wake.pending = false;
      stopping = wake.stop;
    }
    relay.Deliver();
    trimmed = false;
  }

  // Withdrawn first: nobody should be sent to a port that is closing.
  announcer.Stop();
  // The peers' leave notices are shown while the stop waits for them.
  server.OnStopWaiting = [&] { relay.Deliver(); };
  // A peer still inside a handler ends once the queues it may wait on have
  // moved (this thread keeps the view's moving); each round that ran out is
  // said on standard error.
  server.StopAndWait([](const nb::NetError& e) { std::fprintf(stderr, "%s\n", e.what()); });
  relay.Deliver();
  output.Finish();  // bounded: a stuck standard output does not hold the exit
  stopped = true;
  pthread_kill(signalWaiter.native_handle(), SIGTERM);
  signalWaiter.join();
  return 0;
}
