#include "protocol/Session.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "protocol/OutboxSender.h"

namespace nb {

void Session::Close() noexcept {
  closedMark = true;
  socket.Close();
}

void Session::Abort() noexcept {
  MutexLock lock(writeLock_);
  DropLocked();
}

void Session::DropLocked() noexcept {
  outbox_.Clear();
  closedMark = true;
  socket.Abort();
}

Socket::Result Session::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  MutexLock lock(writeLock_);
  return socket.SendAll(bytes.data(), bytes.size(), timeout);
}

void Session::UseOutbox(OutboxSender& sender, std::size_t limit,
                        std::chrono::milliseconds stallBound) {
  sender_ = &sender;
  generation_ = sender.Generation();
  limit_ = limit;
  stallBound_ = stallBound;
  // Nobody else holds the session yet; the lock costs nothing and keeps the
  // outbox under one rule.
  MutexLock lock(writeLock_);
  outbox_ = Outbox(true);
}

bool Session::Queue(std::span<const Outbox::Chunk> runs, Clock::time_point now) {
  MutexLock lock(writeLock_);
  if (closedMark || !socket.IsOpen()) return false;
  for (const Outbox::Chunk& run : runs) outbox_.Append(run, now);
  if (outbox_.Cost() > limit_) {
    // Far behind everyone else: keeping more for it would let one client
    // that stopped reading hold the relay's memory.
    DropLocked();
    return false;
  }
  return true;
}

Socket::Result Session::Put(std::string_view bytes, Outbox::Kind kind, bool last) {
  Outbox::Chunk chunk = SharedBytes::Copy(bytes);
  bool watch = false;
  Socket::Result result;
  {
    MutexLock lock(writeLock_);
    outbox_.AppendOwn(std::move(chunk), Clock::now(), kind);
    if (last) outbox_.Seal();
    if (outbox_.Cost() > limit_) {
      DropLocked();
      return {Socket::Status::Error, 0, ENOBUFS};
    }
    result = FlushLocked(watch);
  }
  if (watch) HandOver();
  return result;
}

void Session::UseWebSocket() {
  MutexLock lock(writeLock_);
  outbox_.UseWebSocket();
}

void Session::Release() {
  {
    MutexLock lock(writeLock_);
    outbox_.Release(Clock::now());
  }
  Flush();
}

Socket::Result Session::Flush() {
  bool watch = false;
  Socket::Result result;
  {
    MutexLock lock(writeLock_);
    result = FlushLocked(watch);
  }
  if (watch) HandOver();
  return result;
}

void Session::HandOver() {
  try {
    sender_->Watch(shared_from_this());
  } catch (...) {
    // No memory to hand it over. Marked as watched, it would never be handed
    // over again, and its bytes would wait for good: it ends instead.
    MutexLock lock(writeLock_);
    watched_ = false;
    DropLocked();
    throw;
  }
}

Socket::Result Session::FlushLocked(bool& watch) {
  if (outbox_.Sendable() == 0) return {};
  Socket::Result result = outbox_.Flush(socket);
  if (result.status != Socket::Status::Ok) {
    AfterFailedSend(result);
    return result;
  }
  if (outbox_.Sendable() > 0) {
    if (!watched_) watched_ = watch = true;
  } else if (closeWhenSent_) {
    Close();
  }
  return result;
}

void Session::AfterFailedSend(const Socket::Result& result) noexcept {
  outbox_.Clear();
  // A stream that lost bytes halfway through a line cannot go on: whatever
  // the error, the connection ends, and its reader with it.
  if (result.status == Socket::Status::Error) Close();
}

void Session::CloseWhenSent() {
  MutexLock lock(writeLock_);
  if (outbox_.Sendable() == 0) {
    Close();
    return;
  }
  closeWhenSent_ = true;
}

bool Session::FlushWatched() {
  MutexLock lock(writeLock_);
  if (!closedMark && socket.IsOpen() && outbox_.Sendable() > 0) {
    Socket::Result result = outbox_.Flush(socket);
    if (result.status != Socket::Status::Ok) {
      AfterFailedSend(result);
    } else if (outbox_.Sendable() > 0) {
      return true;
    } else if (closeWhenSent_) {
      Close();
    }
  }
  if (closedMark || !socket.IsOpen()) outbox_.Clear();
  watched_ = false;
  return false;
}

bool Session::DropIfStalled(Clock::time_point now) {
  MutexLock lock(writeLock_);
  if (stallBound_ == kNoTimeLimit) return false;
  const auto waiting = outbox_.WaitingFor(now);
  if (waiting < std::min<Clock::duration>(kProbeAfter, stallBound_)) {
    kernelQueued_ = -1;
    return false;
  }
  // Past the bound, the socket is always asked once more before the drop.
  const bool due = waiting >= stallBound_;
  if ((due || now >= nextProbe_) && !closedMark && socket.IsOpen()) {
    nextProbe_ = now + kProbeAfter;
    // Linux reports a socket writable only once a third of its buffer is
    // free; a client that reads slowly frees less than that for a long
    // time, and a send finds the room that epoll does not report.
    Socket::Result sent = outbox_.Flush(socket);
    if (sent.status != Socket::Status::Ok) {
      AfterFailedSend(sent);
      return false;
    }
    // A client behind a slow link may not make room for a send for many
    // seconds, while the kernel still passes it bytes that were queued.
    const long queued = socket.KernelQueued();
    if (sent.bytes > 0 || (queued >= 0 && kernelQueued_ >= 0 && queued < kernelQueued_)) {
      outbox_.NoteProgress(now);
    }
    kernelQueued_ = queued;
    if (outbox_.Sendable() == 0 && closeWhenSent_) Close();
  }
  if (!outbox_.StalledFor(stallBound_, now)) return false;
  DropLocked();
  watched_ = false;
  return true;
}

void Session::Unwatch() {
  MutexLock lock(writeLock_);
  watched_ = false;
}

}  // namespace nb
