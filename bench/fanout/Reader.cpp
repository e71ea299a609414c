/*
 * Runs one thread that waits on epoll for many client sockets, reads each readable socket once per
 * round, and cuts what arrives into lines, straight from the line protocol or out of WebSocket
 * frames after the HTTP upgrade. Each line is sorted into greeting, welcome, system join or leave
 * notice, or a numbered message whose per-sender sequence is checked, folded into an order hash
 * and timed into the latency histogram. A sender's own messages advance its acked count and wake
 * the senders. Add registers clients, Start launches the thread, Stop signals the eventfd and
 * joins.
 */
#include "fanout/Reader.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "fanout/WebFrames.h"
#include "fanout/Wire.h"

namespace fanout {

namespace {

// Big enough that one recv usually empties a socket's whole backlog.
constexpr std::size_t kReceiveBytes = 256 * 1024;
constexpr int kMaxEvents = 256;
// The wait times out every 200 ms, so the stop flag and the measured window are looked at again
// even when no socket has data.
constexpr int kPollMs = 200;
// The most a client keeps between receives: a line's start, or a browser's
// frame that has not come whole.
constexpr std::size_t kMaxCarry =
    std::max(wire::kMaxLine + wire::LineEnd.size(), web::kMaxServerFrame + web::kMaxClientHeader);

// Same steady clock that senders stamp into postedNs, so the difference of the two is the
// post-to-receipt latency.
std::uint64_t SteadyNs() {
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch() /
                                    std::chrono::nanoseconds(1));
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Room for a full receive behind the largest carry, so the bytes kept from the last recv and
// kReceiveBytes of new data always fit together.
Reader::Reader(ReadShared& shared) : shared_(shared), buffer_(kReceiveBytes + kMaxCarry) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || stopFd_ < 0) throw std::runtime_error("epoll or eventfd failed");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;  // the stop signal; clients have their pointer
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, stopFd_, &event) != 0) {
    throw std::runtime_error("epoll_ctl failed");
  }
}

Reader::~Reader() {
  Stop();
  ::close(stopFd_);
  ::close(epoll_);
}

void Reader::Add(Client& client) {
  epoll_event event{};
  // Level-triggered: one recv per wake-up, and whatever a full buffer left
  // behind is reported again on the next round.
  event.events = EPOLLIN | EPOLLRDHUP;
  // epoll hands this pointer back on each event, so the Client has to stay at this address while
  // it is registered.
  event.data.ptr = &client;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, client.fd, &event) != 0) {
    throw std::runtime_error("epoll_ctl failed for " + client.name);
  }
}

void Reader::Start() {
  thread_ = std::thread([this] {
    // Named, so top -H and /proc tell the generator's threads apart.
    ::pthread_setname_np(::pthread_self(), "fanout-reader");
    // The coalescing pauses are short; the default 50 us slack would
    // stretch them.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // An exception ends the thread for good: all clients of this reader stop being read, and only
    // the message is kept in failure_.
    try {
      Loop();
    } catch (const std::exception& e) {
      failure_ = e.what();
    } catch (...) {
      failure_ = "unknown failure";
    }
  });
}

void Reader::Stop() {
  // A second call, as from the destructor after Stop, returns here because the joined thread is no
  // longer joinable.
  if (!thread_.joinable()) return;
  // The flag is set before the eventfd write, so the loop woken by that write sees it on its next
  // check; the eventfd event itself is skipped by its null pointer.
  stop_.store(true);
  const std::uint64_t one = 1;
  while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void Reader::Loop() {
  std::array<epoll_event, kMaxEvents> events{};
  while (!stop_.load(std::memory_order_relaxed)) {
    const int ready = ::epoll_wait(epoll_, events.data(), kMaxEvents, kPollMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
    }
    // One timestamp per round for the coalescing pause; the measured window is read once per
    // round, so a change of it takes effect from the next round.
    const std::uint64_t roundStart = SteadyNs();
    measureFrom_ = shared_.measureFromNs.load(std::memory_order_relaxed);
    measureTo_ = shared_.measureToNs.load(std::memory_order_relaxed);
    for (int i = 0; i < ready; ++i) {
      auto* client = static_cast<Client*>(events[static_cast<std::size_t>(i)].data.ptr);
      // A client lost earlier in this round may still have an event in this batch; the lost flag
      // skips it.
      if (client != nullptr && !client->lost.load(std::memory_order_relaxed)) {
        OnReadable(*client);
      }
    }
    // Published once per round rather than per message, so other threads see the count at most one
    // round late.
    deliveries_.store(deliveriesLocal_, std::memory_order_relaxed);
    // Reading a socket as soon as one line is there costs a system call per
    // line; a short pause lets lines pile up, so one recv takes many.
    if (ready > 0 && shared_.coalesceNs > 0) {
      // Example: with U = 500 us and a round that took 120 us, the thread sleeps 380 us; a round
      // that took longer than U does not sleep.
      const std::uint64_t busy = SteadyNs() - roundStart;
      if (busy < shared_.coalesceNs) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(shared_.coalesceNs - busy));
      }
    }
  }
}

void Reader::OnReadable(Client& client) {
  char* const buffer = buffer_.data();
  const std::size_t kept = client.carry.size();
  // The carried bytes go first, so a line or frame split across two receives is parsed as one
  // contiguous run.
  std::memcpy(buffer, client.carry.data(), kept);
  const ssize_t got = ::recv(client.fd, buffer + kept, buffer_.size() - kept, 0);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    Lose(client, std::strerror(errno));
    return;
  }
  if (got == 0) {
    Lose(client, "closed by the relay");
    return;
  }
  // Every line of this receive gets the same arrival time.
  nowNs_ = SteadyNs();

  const char* const end = buffer + kept + static_cast<std::size_t>(got);
  const char* const rest =
      client.web ? TakeFrames(client, buffer, end) : TakeLines(client, buffer, end);
  // On a lost client the carry is left as it was, since nothing more is read from it.
  if (rest == nullptr) return;  // lost
  // assign() reuses the string's capacity: no allocation once it has grown.
  client.carry.assign(rest, static_cast<std::size_t>(end - rest));
  // Checked after the lines are taken, so the welcome that arrived in this receive is still
  // counted before the socket leaves epoll.
  if (client.stuck && client.welcomed.load(std::memory_order_relaxed)) {
    // From here on the relay's lines pile up in its socket, which stays open.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, client.fd, nullptr);
    return;
  }
  const char* tooLong = nullptr;
  if (!client.web) {
    // A line of the longest allowed length plus its CR may still be waiting for its LF, hence the
    // one extra byte.
    if (client.carry.size() > wire::kMaxLine + 1) tooLong = "line longer than allowed";
  } else if (!client.upgraded) {
    if (client.carry.size() > web::kMaxResponseHead) tooLong = "response head too long";
  } else if (client.carry.size() > web::kMaxServerFrame + web::kMaxClientHeader) {
    tooLong = "frame longer than allowed";
  }
  if (tooLong != nullptr) {
    Note(client, tooLong, std::string_view(client.carry).substr(0, 80));
    Lose(client, tooLong);
  }
}

const char* Reader::TakeLines(Client& client, const char* p, const char* end) {
  for (;;) {
    const auto* newline =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    // No newline left: the bytes from p on become the carry for the next receive.
    if (newline == nullptr) return p;
    const char* lineEnd = newline;
    // Lines ending in CR LF and in a bare LF are both accepted, the CR being dropped.
    if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    OnLine(client, std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
    p = newline + 1;
  }
}

const char* Reader::TakeFrames(Client& client, const char* p, const char* end) {
  if (!client.upgraded) {
    const std::string_view seen(p, static_cast<std::size_t>(end - p));
    // Until the blank line ending the response head arrives, the whole head stays in the carry.
    const std::size_t headEnd = seen.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return p;
    if (!web::IsUpgraded(seen)) {
      Note(client, "upgrade refused", seen.substr(0, seen.find('\r')));
      Lose(client, "upgrade refused");
      return nullptr;
    }
    client.upgraded = true;
    // Frames may follow the head in the same receive, so parsing goes on right after the blank
    // line.
    p += headEnd + 4;
  }
  for (;;) {
    web::ServerFrame frame;
    const std::string_view bytes(p, static_cast<std::size_t>(end - p));
    // A header not yet complete returns the frame's start, so the header is parsed again once more
    // bytes arrive.
    if (!web::ReadServerHeader(bytes, frame)) return p;
    if (frame.payloadBytes > web::kMaxServerFrame) {
      Note(client, "frame longer than allowed", {});
      Lose(client, "frame longer than allowed");
      return nullptr;
    }
    // A payload not yet whole also keeps the frame from its header on.
    if (bytes.size() - frame.headerBytes < frame.payloadBytes) return p;
    const std::string_view payload =
        bytes.substr(frame.headerBytes, static_cast<std::size_t>(frame.payloadBytes));
    if (frame.opcode == web::kOpClose) {
      Lose(client, "closed by the relay with a close frame");
      return nullptr;
    }
    // The relay sends lines only, each message one or more of them whole.
    if (frame.opcode != web::kOpBinary || !frame.fin || frame.masked ||
        !payload.ends_with(wire::LineEnd)) {
      Foreign(client, "not a binary message of whole lines", payload.substr(0, 80));
      Lose(client, "not a binary message of whole lines");
      return nullptr;
    }
    // The payload was checked to end with a line end, so TakeLines takes all of it and its return
    // is not needed.
    TakeLines(client, payload.data(), payload.data() + payload.size());
    p = payload.data() + payload.size();
  }
}

void Reader::OnLine(Client& client, std::string_view line) {
  // A line without the separator can only be the greeting or the welcome.
  const std::size_t colon = line.find(wire::SenderSeparator);
  if (colon == std::string_view::npos) {
    if (line == wire::Greeting) {
      client.greeted.store(true, std::memory_order_release);
    } else if (line == wire::Welcome) {
      client.welcomed.store(true, std::memory_order_release);
    } else {
      Foreign(client, "unexpected line", line);
    }
    return;
  }
  const std::string_view name = line.substr(0, colon);
  const std::string_view text = line.substr(colon + wire::SenderSeparator.size());
  if (name == wire::SystemName) {
    OnSystem(client, text);
    return;
  }
  Message message;
  // The sender index must be one of the senders and the name before the separator must be that
  // same sender's, so a message relayed under another client's name counts as foreign.
  if (!ParseMessage(text, message) || message.sender >= shared_.senders ||
      !NameIs(name, message.sender)) {
    Foreign(client, "unexpected line", line);
    return;
  }
  OnMessage(client, message);
}

void Reader::OnSystem(Client& client, std::string_view text) {
  if (EndsWith(text, wire::JoinSuffix)) {
    Bump(client.joins);
  } else if (EndsWith(text, wire::LeaveSuffix)) {
    OnLeave(client, text.substr(0, text.size() - wire::LeaveSuffix.size()), text);
  } else {
    Foreign(client, "unexpected system line", text);
  }
}

void Reader::OnLeave(Client& client, std::string_view name, std::string_view text) {
  // A stuck client's leave is the relay doing its job: dropping a peer that
  // takes no bytes.
  std::uint32_t index = 0;
  // Stuck clients are the indices from firstStuck up to clients; their leaves are counted apart
  // and raise no problem.
  if (ParseName(name, index) && index >= shared_.firstStuck && index < shared_.clients) {
    Bump(client.stuckLeaves);
    return;
  }
  // While probing, each greeting probe closes before logging in and leaves under the LoggingIn
  // name, which is expected.
  if (shared_.probing && name == wire::LoggingIn) return;
  Bump(client.leaves);
  Note(client, "a client left during the run", text);
}

void Reader::OnMessage(Client& client, const Message& message) {
  // Expected sequence of this sender for this client. After a gap it resynchronises: expecting 5
  // and getting 7 counts one error and then expects 8, so one missing message is not counted again
  // for every later one.
  std::uint64_t& next = client.nextSeq[message.sender];
  if (message.seq != next) {
    // Only the first order error of a client is described; the rest are only counted.
    if (client.orderErrors == 0) {
      char what[160];
      std::snprintf(what, sizeof what, "sender %u: seq %llu where %llu was due", message.sender,
                    static_cast<unsigned long long>(message.seq),
                    static_cast<unsigned long long>(next));
      Note(client, what, {});
    }
    ++client.orderErrors;
  }
  next = message.seq + 1;

  // FNV-1a over whole words: cheap, and any change of order changes it.
  const std::uint64_t key = (static_cast<std::uint64_t>(message.sender) << 40) ^ message.seq;
  // Folded in arrival order over all senders, so two clients end with the same hash only if they
  // received the same messages in the same order.
  client.orderHash = (client.orderHash ^ key) * 0x100000001b3u;
  Bump(client.received);
  ++deliveriesLocal_;

  // Only messages posted inside the measured window are timed; the last test keeps the unsigned
  // subtraction from wrapping.
  if (message.postedNs >= measureFrom_ && message.postedNs < measureTo_ &&
      nowNs_ >= message.postedNs) {
    latency_.Record(nowNs_ - message.postedNs);
  }
  // A sender reading back its own message counts it as delivered; acked becomes seq + 1, and the
  // notify wakes senders waiting for room in their window.
  if (message.sender == client.index) {
    client.acked.store(message.seq + 1, std::memory_order_seq_cst);
    shared_.senderWake.Notify();
  }
}

void Reader::Foreign(Client& client, std::string_view what, std::string_view line) {
  ++client.foreignLines;
  Note(client, what, line);
}

void Reader::Note(Client& client, std::string_view what, std::string_view line) {
  // Only the first problem of a client is kept; later ones are dropped, and the quoted line is cut
  // to 120 bytes.
  if (!client.firstProblem.empty()) return;
  client.firstProblem = std::string(what);
  if (!line.empty()) client.firstProblem += ": \"" + std::string(line.substr(0, 120)) + "\"";
}

void Reader::Lose(Client& client, std::string_view why) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, client.fd, nullptr);
  if (client.firstProblem.empty()) client.firstProblem = "connection lost: " + std::string(why);
  client.lost.store(true, std::memory_order_release);
}

}  // namespace fanout
