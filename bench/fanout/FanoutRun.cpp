#include "fanout/FanoutRun.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "fanout/CpuTime.h"
#include "fanout/GreetProbe.h"
#include "fanout/MaskSource.h"
#include "fanout/Sender.h"
#include "fanout/WebFrames.h"
#include "fanout/Wire.h"
#include "support/ListeningPort.h"

namespace fanout {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Below the relay's listen queue, so no SYN is dropped and retried a
// second later while its accept thread catches up.
constexpr std::size_t kConnectBatch = 8;
constexpr milliseconds kGreetingTimeout{10'000};
constexpr milliseconds kWelcomeTimeout{30'000};
constexpr milliseconds kJoinTimeout{10'000};
// The drain ends when no client has received anything for this long. With
// stuck clients, longer than a relay may reasonably wait before it drops one
// (5 s), so that a relay that stalls everyone until then is not cut off.
constexpr milliseconds kDrainStall{5'000};
constexpr milliseconds kDrainStallWithStuck{12'000};
// Small, so that a stuck client's socket fills after a few lines rather than
// after megabytes; set before connecting, so the window agreed is small too.
constexpr int kStuckReceiveBuffer = 4096;
constexpr std::size_t kProblemsShown = 5;
constexpr milliseconds kRelayStartTimeout{10'000};
constexpr milliseconds kRelayStopTimeout{10'000};
constexpr std::string_view kWebPortLine = "Web page on port ";

// ../server/natterbox-relay beside this program, as the build tree lays it out.
std::string RelayBesideThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "natterbox-relay";
  return (self.parent_path() / ".." / "server" / "natterbox-relay").lexically_normal().string();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The readers' and the sender's clock: steady_clock in nanoseconds.
std::uint64_t Nanos(Clock::time_point at) {
  return static_cast<std::uint64_t>(at.time_since_epoch() / std::chrono::nanoseconds(1));
}

void CollectProbe(const GreetProbe& probe, Result& result) {
  result.greet = probe.Times();
  result.greetProbes = probe.Probes();
  result.greetMissed = probe.Missed();
  result.greetNotFirst = probe.NotFirst();
  if (result.greetNotFirst > 0) {
    std::fprintf(stderr, "[fanout] %u of %u greeting probes got lines before it, first: \"%s\"\n",
                 result.greetNotFirst, result.greetProbes, probe.FirstBefore().c_str());
  }
  if (result.greetMissed > 0) {
    std::fprintf(stderr, "[fanout] %u of %u greeting probes failed, first: %s\n",
                 result.greetMissed, result.greetProbes, probe.FirstMiss().c_str());
  }
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent =
        ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, 100);
    } else if (sent < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    }
  }
}

}  // namespace

FanoutRun::FanoutRun(const Options& options)
    : options_(options),
      shared_(options.senders, options.clients, options.stuck, options.probeMs > 0,
              std::uint64_t{options.coalesceUs} * 1000, senderWake_) {}

FanoutRun::~FanoutRun() {
  for (auto& reader : readers_) reader->Stop();
  CloseClients();
}

int FanoutRun::Execute() {
  const unsigned long limit = RaiseDescriptorLimit();
  if (limit < options_.clients + 64ul) {
    throw std::runtime_error("descriptor limit " + std::to_string(limit) + " too low for " +
                             std::to_string(options_.clients) + " clients");
  }
  const Endpoint endpoint = StartOrFindRelay();
  // Browsers meet the relay on its web port; the greeting probes speak the
  // line protocol, on the line port.
  const Endpoint& clientEndpoint = options_.web ? webEndpoint_ : endpoint;

  for (std::uint32_t i = 0; i < options_.clients; ++i) {
    const bool stuck = i >= options_.clients - options_.stuck;
    clients_.push_back(std::make_unique<Client>(i, options_.senders, stuck, options_.web));
  }
  for (std::uint32_t i = 0; i < options_.readers; ++i) {
    readers_.push_back(std::make_unique<Reader>(shared_));
    readers_.back()->Start();
  }
  ConnectAll(clientEndpoint);
  LogIn();

  std::vector<Client*> posters;
  for (std::uint32_t i = 0; i < options_.senders; ++i) posters.push_back(clients_[i].get());
  Sender sender(options_, posters, senderWake_);
  sender.Start();

  std::this_thread::sleep_for(std::chrono::duration<double>(options_.warmup));
  const Sample before = Take(sender.Posted());
  shared_.measureFromNs.store(Nanos(before.at));
  // Runs for the measured period only, so that it meets the relay under load.
  std::unique_ptr<GreetProbe> probe;
  if (options_.probeMs > 0) {
    probe = std::make_unique<GreetProbe>(endpoint, milliseconds(options_.probeMs));
    probe->Start();
  }
  const auto end = before.at + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options_.seconds));
  Sample last = before;
  while (Clock::now() < end) {
    std::this_thread::sleep_until(std::min(end, last.at + std::chrono::seconds(1)));
    const Sample now = Take(sender.Posted());
    const double span = Seconds(now.at - last.at);
    std::fprintf(stderr, "[fanout] %5.1f s  %10.0f deliveries/s  %8.0f messages/s",
                 Seconds(now.at - before.at),
                 static_cast<double>(now.deliveries - last.deliveries) / span,
                 static_cast<double>(now.posted - last.posted) / span);
    if (options_.stuck > 0) {
      std::fprintf(stderr, "  %u of %u stuck dropped", StuckDropped(), options_.stuck);
    }
    std::fputc('\n', stderr);
    last = now;
  }
  shared_.measureToNs.store(Nanos(last.at));
  const Sample after = last;
  if (probe) probe->RequestStop();

  sender.Stop();
  // Before the drain, so that the last probe's leave notice is drained too.
  if (probe) probe->Stop();
  const std::vector<std::uint64_t> postedBySender = sender.PostedBySender();
  std::uint64_t expected = 0;
  for (std::uint64_t posted : postedBySender) expected += posted;
  Drain(expected);
  for (auto& reader : readers_) reader->Stop();

  Result result;
  result.messages = after.posted - before.posted;
  result.deliveries = after.deliveries - before.deliveries;
  result.measuredSeconds = Seconds(after.at - before.at);
  for (auto& reader : readers_) result.latency.Merge(reader->Latency());
  result.benchCores = (after.selfCpu - before.selfCpu) / result.measuredSeconds;
  if (before.relayCpu >= 0 && after.relayCpu >= 0) {
    result.relayCpuSeconds = after.relayCpu - before.relayCpu;
    result.relayCores = result.relayCpuSeconds / result.measuredSeconds;
  }
  Judge(postedBySender, result);
  if (probe) CollectProbe(*probe, result);
  if (!sender.Failure().empty()) {
    std::fprintf(stderr, "[fanout] sender: %s\n", sender.Failure().c_str());
    result.complete = false;
  }

  // The relay is stopped while every client is still connected, after the
  // drain, so a relay that kept up has nothing left on its way: the stuck
  // clients with full sockets, the healthy ones idle with room to spare (their
  // readers have stopped, but their buffers are far from full). That is the
  // state an operator stops it in. Closing the healthy clients first would
  // instead make the relay broadcast their leave notices into the stuck
  // sockets just before SIGTERM: the stop would time that backlog too, or find
  // the stuck peers already dropped because of it and look better than it is.
  if (relay_) {
    result.relayExit = StopRelay(result.stopSeconds);
    if (result.relayExit != 0) {
      std::fprintf(stderr, "[fanout] relay exit status %d\n", result.relayExit);
    }
  }
  CloseClients();
  PrintJson(options_, result);
  result_ = result;
  return result.orderOk && result.complete ? 0 : 1;
}

Endpoint FanoutRun::StartOrFindRelay() {
  if (!options_.connect.empty()) {
    // With --web the named port is the web port: the line port is unknown,
    // and nothing here needs it then.
    Endpoint named = Resolve(options_.connect);
    if (options_.web) webEndpoint_ = named;
    return named;
  }
  const std::string path = options_.relay.empty() ? RelayBesideThisProgram() : options_.relay;
  if (::access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error("relay program not found or not executable: " + path);
  }
  using nb::test::ChildProcess;
  ChildProcess::Options options;
  options.input = ChildProcess::Stream::kNull;
  options.output = ChildProcess::Stream::kNull;
  options.endWithStarter = true;
  // Not announced: the benchmark's relays are nobody's to find on the LAN.
  std::vector<std::string> arguments{path, "--port", "0", "--no-announce"};
  // A comparison starts the same relay for both kinds of client.
  const bool withWebPort = options_.web || options_.compare;
  if (withWebPort) {
    for (const char* more : {"--web", "0", "--bind", "127.0.0.1"}) arguments.emplace_back(more);
  }
  relay_ = std::make_unique<ChildProcess>(arguments, options);
  std::string earlier;
  const int port = nb::test::ReadListeningPort(*relay_, &earlier, kRelayStartTimeout);
  if (!earlier.empty()) std::fprintf(stderr, "relay: %s", earlier.c_str());
  if (port <= 0) throw std::runtime_error("the relay did not report its port in time");
  if (withWebPort) {
    // The relay says its web port on the line after the line port.
    const std::string line = relay_->ReadErrorLine(kRelayStartTimeout);
    const int webPort =
        line.starts_with(kWebPortLine) ? std::atoi(line.c_str() + kWebPortLine.size()) : 0;
    if (webPort <= 0) throw std::runtime_error("the relay did not report its web port: " + line);
    webEndpoint_ = Resolve("127.0.0.1:" + std::to_string(webPort));
  }
  // Passed on as it comes, so that the relay can never block on a full pipe.
  relay_->FollowError(
      [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
  std::fprintf(stderr, "[fanout] relay %s (pid %d) on port %d%s%s\n", path.c_str(),
               static_cast<int>(relay_->Pid()), port, options_.web ? ", browsers on " : "",
               options_.web ? webEndpoint_.text.c_str() : "");
  return Resolve("127.0.0.1:" + std::to_string(port));
}

int FanoutRun::StopRelay(double& seconds) {
  const auto start = Clock::now();
  const std::optional<int> status = relay_->Stop(kRelayStopTimeout);
  if (!status && relay_->Running()) {
    std::fprintf(stderr, "relay did not stop within %lld s; killing it\n",
                 static_cast<long long>(kRelayStopTimeout.count() / 1000));
    relay_->Kill();
  }
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  relay_.reset();
  return status.value_or(-1);
}

void FanoutRun::ConnectAll(const Endpoint& endpoint) {
  for (std::size_t first = 0; first < clients_.size(); first += kConnectBatch) {
    const std::size_t last = std::min(clients_.size(), first + kConnectBatch);
    for (std::size_t i = first; i < last; ++i) {
      clients_[i]->fd = ConnectClient(endpoint, clients_[i]->stuck ? kStuckReceiveBuffer : 0);
      // Sent before the reader watches the socket: it reads the response
      // head, then the greeting in the first frame.
      if (options_.web) SendAll(clients_[i]->fd, web::UpgradeRequest(endpoint.text));
      readers_[i % readers_.size()]->Add(*clients_[i]);
    }
    // Greeted means the relay has the peer in its list: every login after
    // this reaches it, so each client sees every join notice of the run.
    const bool greeted = WaitUntil(
        [&] {
          for (std::size_t i = first; i < last; ++i) {
            if (!clients_[i]->greeted.load(std::memory_order_acquire)) return false;
          }
          return true;
        },
        kGreetingTimeout);
    if (!greeted) throw std::runtime_error("the relay did not greet every client in time");
  }
}

void FanoutRun::LogIn() {
  MaskSource masks;
  for (auto& client : clients_) {
    if (client->web) {
      std::string frame(web::kMaxClientHeader + client->name.size(), '\0');
      frame.resize(web::WriteMaskedText(frame.data(), client->name, masks.Next()));
      SendAll(client->fd, frame);
    } else {
      SendAll(client->fd, client->name + std::string(wire::LineEnd));
    }
  }
  const bool welcomed = WaitUntil(
      [&] {
        for (auto& client : clients_) {
          if (!client->welcomed.load(std::memory_order_acquire)) return false;
        }
        return true;
      },
      kWelcomeTimeout);
  if (!welcomed) throw std::runtime_error("the relay did not welcome every client in time");
  // A client's welcome may come before the later clients' join notices. A
  // stuck client has stopped reading at its welcome and may never see them.
  const bool settled = WaitUntil(
      [&] {
        for (auto& client : clients_) {
          if (client->stuck) continue;
          if (client->joins.load(std::memory_order_relaxed) < options_.clients) return false;
        }
        return true;
      },
      kJoinTimeout);
  if (!settled) {
    std::fprintf(stderr, "[fanout] warning: not every client saw all %u join notices\n",
                 options_.clients);
  }
  std::fprintf(stderr, "[fanout] %u clients logged in\n", options_.clients);
}

void FanoutRun::Drain(std::uint64_t expected) {
  auto received = [&] {
    std::uint64_t sum = 0;
    for (auto& client : clients_) sum += client->received.load(std::memory_order_relaxed);
    return sum;
  };
  auto done = [&] {
    for (auto& client : clients_) {
      if (client->stuck || client->lost.load(std::memory_order_acquire)) continue;
      if (client->received.load(std::memory_order_relaxed) < expected) return false;
    }
    return true;
  };
  const milliseconds patience = options_.stuck > 0 ? kDrainStallWithStuck : kDrainStall;
  std::uint64_t seen = received();
  auto stalledSince = Clock::now();
  while (!done() && Clock::now() - stalledSince < patience) {
    std::this_thread::sleep_for(milliseconds(1));
    if (const std::uint64_t now = received(); now != seen) {
      seen = now;
      stalledSince = Clock::now();
    }
  }
}

void FanoutRun::Judge(const std::vector<std::uint64_t>& postedBySender, Result& result) const {
  std::uint64_t expected = 0;
  for (std::uint64_t posted : postedBySender) expected += posted;
  bool complete = true;
  bool orderOk = true;
  const Client* reference = nullptr;
  std::size_t shown = 0;
  for (const auto& client : clients_) {
    // A stuck client is the load, not a subject: it is meant to miss lines.
    if (client->stuck) continue;
    const std::uint64_t got = client->received.load();
    if (got < expected) result.undelivered += expected - got;
    const bool whole = !client->lost.load() && got == expected && client->leaves.load() == 0 &&
                       client->nextSeq == postedBySender;
    complete = complete && whole;
    orderOk = orderOk && client->orderErrors == 0;
    // Order across clients: compare only those that got everything; the
    // others already fail the completeness check.
    if (whole) {
      if (reference == nullptr) {
        reference = client.get();
      } else if (client->orderHash != reference->orderHash) {
        orderOk = false;
        if (shown++ < kProblemsShown) {
          std::fprintf(stderr, "[fanout] %s saw the messages in another order than %s\n",
                       client->name.c_str(), reference->name.c_str());
        }
      }
    }
    if ((!whole || client->orderErrors != 0 || client->foreignLines != 0) &&
        shown++ < kProblemsShown) {
      std::fprintf(stderr,
                   "[fanout] %s: received %llu of %llu, %llu out of sequence, %llu foreign "
                   "lines, %u leaves%s; %s\n",
                   client->name.c_str(), static_cast<unsigned long long>(got),
                   static_cast<unsigned long long>(expected),
                   static_cast<unsigned long long>(client->orderErrors),
                   static_cast<unsigned long long>(client->foreignLines), client->leaves.load(),
                   client->lost.load() ? ", connection lost" : "", client->firstProblem.c_str());
    }
  }
  for (const auto& reader : readers_) {
    if (!reader->Failure().empty()) {
      std::fprintf(stderr, "[fanout] reader: %s\n", reader->Failure().c_str());
      complete = false;
    }
  }
  std::fprintf(stderr, "[fanout] %llu messages posted in all, each to %u healthy clients\n",
               static_cast<unsigned long long>(expected), options_.clients - options_.stuck);
  result.stuckDropped = StuckDropped();
  result.complete = complete;
  result.orderOk = orderOk;
}

FanoutRun::Sample FanoutRun::Take(std::uint64_t posted) const {
  Sample sample;
  sample.at = Clock::now();
  sample.deliveries = Deliveries();
  sample.posted = posted;
  sample.selfCpu = SelfCpuSeconds();
  sample.relayCpu = ProcessCpuSeconds(relay_ ? relay_->Pid() : -1);
  return sample;
}

std::uint64_t FanoutRun::Deliveries() const {
  std::uint64_t sum = 0;
  for (const auto& reader : readers_) sum += reader->Deliveries();
  return sum;
}

std::uint32_t FanoutRun::StuckDropped() const {
  // Every healthy client sees each leave notice once; the one furthest along
  // has seen the most.
  std::uint32_t most = 0;
  for (const auto& client : clients_) {
    if (client->stuck) continue;
    most = std::max(most, client->stuckLeaves.load(std::memory_order_relaxed));
  }
  return most;
}

bool FanoutRun::WaitUntil(const std::function<bool()>& done, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    for (const auto& client : clients_) {
      if (client->lost.load(std::memory_order_acquire)) {
        throw std::runtime_error(client->name + ": " + client->firstProblem);
      }
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

void FanoutRun::CloseClients() {
  for (auto& client : clients_) {
    if (client->fd < 0) continue;
    ::close(client->fd);
    client->fd = -1;
  }
}

}  // namespace fanout
