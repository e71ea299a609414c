#include "protocol/OutboxSender.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/ErrorHook.h"
#include "protocol/Errors.h"
#include "protocol/Session.h"
#include "protocol/SocketErrors.h"

namespace nb {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kWakeTag = 0;
constexpr std::uint32_t kWritable = EPOLLOUT | EPOLLONESHOT;
constexpr int kMaxEvents = 64;

}  // namespace

OutboxSender::OutboxSender() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) throw SocketError(SocketErrorCode(errno));
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    const int err = errno;
    ::close(epoll_);
    throw SocketError(SocketErrorCode(err));
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeTag;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  thread_ = std::thread([this] { Run(); });
}

OutboxSender::~OutboxSender() {
  {
    MutexLock lock(lock_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  ::close(wake_);
  ::close(epoll_);
}

void OutboxSender::Wake() noexcept {
  const std::uint64_t one = 1;
  // A full counter already means "wake up"; nothing is lost when this fails.
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void OutboxSender::Watch(std::shared_ptr<Session> session) {
  bool first;
  {
    MutexLock lock(lock_);
    first = incoming_.empty();
    incoming_.push_back(std::move(session));
  }
  if (first) Wake();
}

void OutboxSender::CloseAll() {
  {
    MutexLock lock(lock_);
    ++generation_;
  }
  Wake();
}

std::uint64_t OutboxSender::Generation() {
  MutexLock lock(lock_);
  return generation_;
}

void OutboxSender::Run() {
  epoll_event events[kMaxEvents];
  auto nextCheck = Clock::now() + kCheckInterval;
  for (;;) {
    int timeout = -1;
    if (!watched_.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextCheck - Clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int n = ::epoll_wait(epoll_, events, kMaxEvents, timeout);
    // A failure while serving one session must not stop the sending for
    // every other peer: it is reported and the thread goes on.
    try {
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeTag) {
          std::uint64_t count;
          [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
        } else {
          Sent(events[i].data.u64);
        }
      }
    } catch (...) {
      ReportCurrentException("sender");
    }
    {
      MutexLock lock(lock_);
      if (stopping_) break;
    }
    try {
      TakeIncoming();
      const auto now = Clock::now();
      if (now >= nextCheck) {
        CheckStalls(now);
        nextCheck = now + kCheckInterval;
      }
    } catch (...) {
      ReportCurrentException("sender");
    }
  }
  for (auto& [tag, session] : watched_) session->Abort();
  watched_.clear();
  MutexLock lock(lock_);
  incoming_.clear();
}

void OutboxSender::TakeIncoming() {
  std::vector<std::shared_ptr<Session>> incoming;
  std::uint64_t closedBelow;
  {
    MutexLock lock(lock_);
    incoming.swap(incoming_);
    closedBelow = generation_;
  }
  const bool closeAll = closedBelow != closedBelow_;
  closedBelow_ = closedBelow;
  for (auto& session : incoming) {
    // A stopped server's session that comes for a new spell after its stop
    // closed the others goes the same way.
    if (session->Generation() < closedBelow) session->Close();
    const std::uint64_t tag = nextTag_++;
    if (session->socket.EpollControl(epoll_, EPOLL_CTL_ADD, kWritable, tag)) {
      watched_.emplace(tag, std::move(session));
    } else {
      // Closed meanwhile, nothing left to send; or open, and the system has
      // no memory or no watch left for it. Left unwatched, its bytes would
      // wait for whoever writes to it next, and no stall would ever drop it,
      // so it ends as a lost connection does: its reader sees the reset.
      if (session->socket.IsOpen()) session->Abort();
      session->Unwatch();
    }
  }
  if (closeAll) {
    for (auto& [tag, session] : watched_) {
      if (session->Generation() < closedBelow) session->Close();
    }
  }
}

void OutboxSender::Sent(std::uint64_t tag) {
  auto it = watched_.find(tag);
  if (it == watched_.end()) return;
  Session& session = *it->second;
  if (!session.FlushWatched()) {
    // The session has already left the watch, and another thread may have
    // put it back for a new spell.
    Forget(it, false);
    return;
  }
  if (!session.socket.EpollControl(epoll_, EPOLL_CTL_MOD, kWritable, tag)) Forget(it, true);
}

void OutboxSender::CheckStalls(Clock::time_point now) {
  for (auto it = watched_.begin(); it != watched_.end();) {
    auto next = std::next(it);
    Session& session = *it->second;
    if (session.DropIfStalled(now) || !session.socket.IsOpen()) Forget(it, true);
    it = next;
  }
}

void OutboxSender::Forget(Watched::iterator it, bool unwatch) {
  Session& session = *it->second;
  // Only while the descriptor is surely this session's: a closed one may
  // already carry a new connection's number. The kernel forgets a closed
  // descriptor's registration by itself.
  session.socket.EpollControl(epoll_, EPOLL_CTL_DEL, 0, 0);
  if (unwatch) session.Unwatch();
  watched_.erase(it);
}

}  // namespace nb
