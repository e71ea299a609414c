/*
 * Runs the sender thread, which formats messages into a buffer per posting client and pushes them
 * out with non-blocking sends. Windowed mode posts until each client has `window` unacknowledged
 * messages, then sleeps on the Wakeup until a reader raises an ack. Paced mode follows a global
 * schedule and hands the messages to the clients in turn. Both modes flush buffers, publish the
 * posted count once per round, and wait in Sleep. Sleep's ppoll also watches the sockets that
 * still have a backlog.
 */
#include "fanout/Sender.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "fanout/Message.h"
#include "fanout/WebFrames.h"
#include "fanout/Wire.h"

namespace fanout {

namespace {

// A paced sender whose socket holds this much unsent stops posting until the
// relay reads again: the schedule slips instead of memory growing.
constexpr std::size_t kMaxBacklog = 1 << 20;
// 200 ms: the longest wait when nothing but the wake fd or a backlog can end it.
constexpr std::int64_t kIdlePollNs = 200'000'000;

std::uint64_t SteadyNs() {
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch() /
                                    std::chrono::nanoseconds(1));
}

}  // namespace

Sender::Sender(const Options& options, std::vector<Client*> posters, Wakeup& wake)
    : options_(options), wake_(wake), slots_(posters.size()) {
  for (std::size_t i = 0; i < posters.size(); ++i) {
    slots_[i].client = posters[i];
    // Room for at least four messages, or a whole window, before Post has to grow the buffer.
    slots_[i].out.resize(PostCapacity() * std::max<std::size_t>(options.window, 4));
  }
  if (options_.web) scratch_.resize(MessageCapacity(options.bytes));
  pollSet_.reserve(slots_.size() + 1);
  polled_.reserve(slots_.size());
}

Sender::~Sender() { Stop(); }

void Sender::Start() {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "fanout-sender");
    // Paced runs sleep for fractions of a millisecond; the default 50 us
    // timer slack would show up as latency.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
      if (options_.rate > 0) {
        RunPaced();
      } else {
        RunWindowed();
      }
    } catch (const std::exception& e) {
      failure_ = e.what();
    } catch (...) {
      failure_ = "unknown failure";
    }
    // Published after the loop as well, so that Posted() after Stop includes the last round even
    // when the loop ended with an exception.
    posted_.store(postedLocal_, std::memory_order_relaxed);
  });
}

void Sender::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  // Without this, a sender sleeping in ppoll could hold up the join for up to kIdlePollNs.
  wake_.NotifyAlways();
  thread_.join();
}

std::vector<std::uint64_t> Sender::PostedBySender() const {
  std::vector<std::uint64_t> posted;
  for (const Slot& slot : slots_) posted.push_back(slot.posted);
  return posted;
}

void Sender::RunWindowed() {
  const std::uint64_t window = options_.window;
  while (!stop_.load(std::memory_order_relaxed)) {
    bool progressed = false;
    for (Slot& slot : slots_) {
      if (slot.broken) continue;
      const std::uint64_t acked = slot.client->acked.load(std::memory_order_seq_cst);
      // Unsigned difference: with window 8, posted 10 and acked 3 it is 7, so one more message is
      // posted.
      if (slot.posted - acked < window) {
        const std::uint64_t now = SteadyNs();
        // Several lines in one send: the relay reads them one by one anyway.
        while (slot.posted - acked < window) Post(slot, now);
        progressed = true;
      }
      if (slot.outBegin < slot.outEnd) Flush(slot);
    }
    posted_.store(postedLocal_, std::memory_order_relaxed);
    if (progressed) continue;

    wake_.Arm();
    // An ack published between the loop above and Arm() would not wake us.
    if (AnyWindowOpen()) {
      wake_.Disarm();
      continue;
    }
    Sleep(kIdlePollNs);
    wake_.Disarm();
  }
}

void Sender::RunPaced() {
  const double periodNs = 1e9 / options_.rate;
  const std::uint64_t start = SteadyNs();
  std::uint64_t next = 0;  // index of the next message in the schedule
  auto dueOf = [&](std::uint64_t k) {
    // Each due time is computed from the index, not added to the previous one, so rounding never
    // accumulates. Example: at rate 2000 the period is 500,000 ns and message 3 is due 1.5 ms
    // after start.
    return start + static_cast<std::uint64_t>(static_cast<double>(k) * periodNs);
  };
  while (!stop_.load(std::memory_order_relaxed)) {
    const std::uint64_t now = SteadyNs();
    bool blocked = false;
    for (std::uint64_t due = dueOf(next); due <= now; due = dueOf(next)) {
      // Messages go round-robin over the clients. A broken client's turn is still consumed, so the
      // schedule does not shift for the others.
      Slot& slot = slots_[next % slots_.size()];
      if (!slot.broken && slot.outEnd - slot.outBegin > kMaxBacklog) {
        blocked = true;
        break;
      }
      // Stamped with the time it was due, not when it went out: a late
      // sender must not hide its lateness from the latency figures.
      if (!slot.broken) Post(slot, due);
      ++next;
    }
    for (Slot& slot : slots_) {
      if (slot.outBegin < slot.outEnd) Flush(slot);
    }
    posted_.store(postedLocal_, std::memory_order_relaxed);

    const std::uint64_t due = dueOf(next);
    const std::uint64_t after = SteadyNs();
    // A blocked round waits for the socket to drain, a wake, or 200 ms. Otherwise it waits until
    // the next due time, or not at all if that time has passed.
    Sleep(blocked ? kIdlePollNs : due > after ? static_cast<std::int64_t>(due - after) : 0);
  }
}

bool Sender::AnyWindowOpen() const {
  for (const Slot& slot : slots_) {
    if (!slot.broken &&
        slot.posted - slot.client->acked.load(std::memory_order_seq_cst) < options_.window) {
      return true;
    }
  }
  return false;
}

std::size_t Sender::PostCapacity() const {
  return MessageCapacity(options_.bytes) + (options_.web ? web::kMaxClientHeader : 0);
}

void Sender::Post(Slot& slot, std::uint64_t postedNs) {
  const std::size_t need = PostCapacity();
  // When the tail is too short, the unsent bytes move to the front first. Example: with size 1000,
  // unsent bytes in [600, 900) and need 200, only 100 bytes are free; after 300 bytes move to the
  // front, 700 are free. The buffer grows only when that is still short.
  if (slot.out.size() - slot.outEnd < need) {
    const std::size_t kept = slot.outEnd - slot.outBegin;
    std::memmove(slot.out.data(), slot.out.data() + slot.outBegin, kept);
    slot.outBegin = 0;
    slot.outEnd = kept;
    if (slot.out.size() - kept < need) slot.out.resize(2 * slot.out.size() + need);
  }
  const Message message{slot.client->index, slot.posted, postedNs};
  if (options_.web) {
    // A browser sends each line as a text message of its own, without the
    // line end.
    const std::size_t size =
        FormatMessage(scratch_.data(), slot.client->name.size(), message, options_.bytes);
    const std::string_view text(scratch_.data(), size - wire::LineEnd.size());
    // Each frame gets a fresh mask from masks_.
    slot.outEnd += web::WriteMaskedText(slot.out.data() + slot.outEnd, text, masks_.Next());
  } else {
    slot.outEnd += FormatMessage(slot.out.data() + slot.outEnd, slot.client->name.size(), message,
                                 options_.bytes);
  }
  ++slot.posted;
  ++postedLocal_;
}

void Sender::Flush(Slot& slot) {
  // Keeps sending until the socket would block. Whatever is left stays buffered for Sleep to flush
  // when the socket becomes writable.
  while (slot.outBegin < slot.outEnd) {
    const ssize_t sent = ::send(slot.client->fd, slot.out.data() + slot.outBegin,
                                slot.outEnd - slot.outBegin, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      slot.outBegin += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The reader of this client reports the lost connection.
    slot.broken = true;
    if (failure_.empty()) {
      failure_ = "send failed for " + slot.client->name + ": " + std::strerror(errno);
    }
    break;
  }
  // After a full send this just rewinds the buffer. After a failure it also discards what was
  // unsent.
  slot.outBegin = slot.outEnd = 0;
}

void Sender::Sleep(std::int64_t timeoutNs) {
  pollSet_.clear();
  polled_.clear();
  pollSet_.push_back({wake_.Fd(), POLLIN, 0});
  for (Slot& slot : slots_) {
    if (slot.broken || slot.outBegin == slot.outEnd) continue;
    pollSet_.push_back({slot.client->fd, POLLOUT, 0});
    polled_.push_back(&slot);
  }
  timespec timeout{};
  timespec* timeoutArg = nullptr;
  if (timeoutNs >= 0) {
    // Example: 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    timeout.tv_sec = static_cast<time_t>(timeoutNs / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(timeoutNs % 1'000'000'000);
    timeoutArg = &timeout;
  }
  const int ready = ::ppoll(pollSet_.data(), pollSet_.size(), timeoutArg, nullptr);
  if (ready <= 0) return;
  // Entry 0 is always the wake fd. Entries from 1 on map to polled_[i - 1].
  if (pollSet_[0].revents != 0) wake_.Drain();
  for (std::size_t i = 1; i < pollSet_.size(); ++i) {
    if (pollSet_[i].revents != 0) Flush(*polled_[i - 1]);
  }
}

}  // namespace fanout
