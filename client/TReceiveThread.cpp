#include "client/TReceiveThread.h"

#include <time.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "protocol/Errors.h"
#include "protocol/Messages.h"

namespace nb {

namespace {

// Sleeps the whole span: a signal that interrupts the sleep does not shorten
// it, as the sleep is resumed towards the same deadline.
void Pause(std::chrono::milliseconds span) {
  const auto ms = span.count();
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

void TReceiveThread::Create(TIdTCPClient& client, ClientView& view, SyncQueue& queue,
                            std::function<void()> onExit) {
  std::unique_ptr<TReceiveThread> thread(
      new TReceiveThread(client, view, queue, std::move(onExit)));
  thread->Start();
  // Started: the object is the thread's now, and may already be gone.
  static_cast<void>(thread.release());
}

TReceiveThread::TReceiveThread(TIdTCPClient& client, ClientView& view, SyncQueue& queue,
                               std::function<void()> onExit)
    : TThread(queue, std::move(onExit)), FClient(&client), view_(view) {
  FreeOnTerminate = true;
}

void TReceiveThread::Execute() {
  bool full = false;  // the last batch stopped at its limit
  // Connected never probes the socket: it turns false once a read has seen
  // the close, or once the user has disconnected.
  while (FClient != nullptr && FClient->Connected() && !Terminated) {
    // After a full batch more lines are waiting: a pause would only let them
    // pile up.
    if (!full) Pause(kPause);
    full = ReadBuffered(full ? std::chrono::milliseconds(0) : kReadTimeout);
    if (!FTexts.empty()) Synchronize([this] { AddToView(); });
  }
  // Without a failed read, the loop ends on a close that a read has seen
  // (the server's, with an incomplete line left) or on a local one.
  if (!Terminated && lost_.empty()) lost_ = msg::ConnectionClosedGracefully;
  // The owner tells the user's own disconnect apart; this thread cannot.
  if (!lost_.empty()) Synchronize([this] { ConnectionLost(); });
}

bool TReceiveThread::ReadBuffered(std::chrono::milliseconds firstWait) {
  FTexts.clear();
  std::size_t bytes = 0;
  try {
    // The first read waits a little for a line; the rest take only what is
    // already there, so a quiet connection costs one short read a cycle.
    for (auto wait = firstWait; FClient->TryReadLn(line_, wait, kMaxLineLength); wait = {}) {
      // Each line as it came: the relay has already turned a message typed
      // on several lines into lines of its own, and an empty line among them
      // is one that the sender left empty.
      FTexts.push_back(line_);
      bytes += FTexts.back().size();
      if (FTexts.size() >= kMaxBatchTexts || bytes >= kMaxBatchBytes) return true;
    }
  } catch (const NetError& failure) {
    // Closed or reset by the server, closed here, or a line too long to
    // read, after which nothing sensible can be read on: the connection is
    // as good as lost.
    Terminated = true;
    lost_ = failure.what();
  }
  return false;
}

void TReceiveThread::AddToView() { view_.AddEntries(FTexts); }

void TReceiveThread::ConnectionLost() { view_.ConnectionLost(lost_); }

}  // namespace nb
