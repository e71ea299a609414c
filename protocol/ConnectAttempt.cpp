#include "protocol/ConnectAttempt.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "protocol/ErrorHook.h"
#include "protocol/Errors.h"
#include "protocol/SocketErrors.h"
#include "protocol/SocketOptions.h"

namespace nb {

namespace {

// A thread that nobody joins: it holds what it uses, so it may outlive
// whoever started it. Its body hands every failure of the attempt to the
// caller; what escapes it anyway has nobody to go to but the report.
template <typename Body>
void Detached(const char* where, Body body) {
  try {
    std::thread([where, body = std::move(body)] {
      try {
        body();
      } catch (...) {
        ReportCurrentException(where);
      }
    }).detach();
  } catch (const std::system_error& e) {
    throw ThreadCreationError(e.code().value());
  }
}

}  // namespace

std::shared_ptr<ConnectAttempt> ConnectAttempt::Start(const std::string& host, int port,
                                                      std::chrono::milliseconds timeout) {
  std::shared_ptr<ConnectAttempt> attempt(new ConnectAttempt(timeout));
  Detached("connect thread", [attempt, host, port] { attempt->Run(host, port); });
  return attempt;
}

ConnectAttempt::ConnectAttempt(std::chrono::milliseconds timeout)
    : bounded_(timeout != kNoTimeLimit),
      deadline_(bounded_ ? Clock::now() + timeout : Clock::time_point::max()) {}

ConnectAttempt::~ConnectAttempt() = default;

bool ConnectAttempt::Ended() const {
  MutexLock lock(lock_);
  return ended_ && !cancelled_;
}

void ConnectAttempt::Wait() {
  MutexLock lock(lock_);
  while (!ended_ && !cancelled_) changed_.Wait(lock_);
}

void ConnectAttempt::WhenEnded(std::function<void()> notify) {
  MutexLock lock(lock_);
  if (cancelled_) return;
  if (ended_) {
    notify();
  } else {
    notify_ = std::move(notify);
  }
}

void ConnectAttempt::Cancel() noexcept {
  std::shared_ptr<Session> session;
  std::function<void()> notify;
  {
    MutexLock lock(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    session = std::move(session_);
    notify = std::move(notify_);
    changed_.NotifyAll();
  }
  // Wakes the attempt's thread from its connect; the socket is closed once
  // that thread has let go of it.
  if (session) session->Close();
}

std::shared_ptr<Session> ConnectAttempt::Take() {
  std::exception_ptr failure;
  {
    MutexLock lock(lock_);
    if (!failure_) return std::move(session_);
    // Moved out, so the failure ends on the thread that raises it, whichever
    // thread lets go of the attempt last.
    failure = std::move(failure_);
  }
  std::rethrow_exception(failure);
}

void ConnectAttempt::Run(const std::string& host, int port) {
  std::shared_ptr<Session> session;
  std::exception_ptr failure;
  try {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr = Resolve(host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SocketError(SocketErrorCode(errno));
    PrepareConnectionSocket(fd);
    session = std::make_shared<Session>(fd);
    if (Track(session)) {
      const Socket::Result result = session->socket.Connect(
          reinterpret_cast<const sockaddr*>(&address), sizeof address, TimeLeft());
      if (result.status == Socket::Status::TimedOut) throw SocketError(kErrTimedOut);
      if (result.status == Socket::Status::Error) {
        throw SocketError(SocketErrorCode(result.error));
      }
      // ClosedLocally: given up, which Finish sees.
    }
  } catch (...) {
    failure = std::current_exception();
    session.reset();
  }
  Finish(std::move(session), std::move(failure));
}

in_addr ConnectAttempt::Resolve(const std::string& host) {
  in_addr address{};
  if (strcasecmp(host.c_str(), "localhost") == 0) {
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return address;
  if (host.empty()) throw SocketError(kErrHostNotFound);

  Detached("lookup thread", [self = shared_from_this(), host] { self->LookUp(host); });
  MutexLock lock(lock_);
  while (!lookedUp_ && !cancelled_) {
    if (!bounded_) {
      changed_.Wait(lock_);
    } else if (!changed_.WaitUntil(lock_, deadline_) && !lookedUp_ && !cancelled_) {
      throw SocketError(kErrTimedOut);
    }
  }
  if (cancelled_) return address;  // Finish drops the attempt
  if (!found_) throw SocketError(kErrHostNotFound);
  return address_;
}

void ConnectAttempt::LookUp(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const bool ok = ::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr;
  MutexLock lock(lock_);
  lookedUp_ = true;
  found_ = ok;
  if (ok) address_ = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  if (found != nullptr) freeaddrinfo(found);
  changed_.NotifyAll();
}

std::chrono::milliseconds ConnectAttempt::TimeLeft() const {
  if (!bounded_) return kNoTimeLimit;
  // Rounded up, so the attempt never gives up before its bound.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  return std::max(left, std::chrono::milliseconds::zero());
}

bool ConnectAttempt::Track(const std::shared_ptr<Session>& session) {
  MutexLock lock(lock_);
  if (cancelled_) return false;
  session_ = session;
  return true;
}

void ConnectAttempt::Finish(std::shared_ptr<Session> session, std::exception_ptr failure) {
  MutexLock lock(lock_);
  if (cancelled_) return;  // a connection made meanwhile closes as session goes
  session_ = std::move(session);
  failure_ = std::move(failure);
  ended_ = true;
  // Under the lock: a Cancel that has returned is sure it no longer runs.
  if (notify_) notify_();
  notify_ = nullptr;
  changed_.NotifyAll();
}

}  // namespace nb
