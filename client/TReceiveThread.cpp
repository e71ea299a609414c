#include "client/TReceiveThread.h"

#include <time.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "protocol/TStringList.h"
#include "protocol/TextFunctions.h"

namespace nb {

namespace {

// Sleeps the whole span: a signal that interrupts the sleep does not shorten
// it, as the sleep is resumed towards the same deadline.
void Pause(int ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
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
    : TThread(queue, std::move(onExit)), FClient(&client), FView(view) {
  FreeOnTerminate = true;
}

void TReceiveThread::Execute() {
  // Connected never probes the socket: it turns false once a read has seen
  // the close, or once the user has disconnected.
  while (FClient != nullptr && FClient->Connected() && !Terminated) {
    Pause(kPauseMs);
    try {
      FClient->ReadLnInto(FText, "\n", kReadTimeoutMs);
    } catch (...) {
      // Closed by the server, reset, an over-long line or the user's
      // disconnect: each ends the reader without a word.
      Terminated = true;
      FText.clear();
    }
    if (!FText.empty()) {
      if (AnsiPos(",", FText) > 0) {
        TStringList list;
        list.SetCommaText(FText);
        FText = list.Text();
      }
      Synchronize([this] { AddToView(); });
    }
  }
}

void TReceiveThread::AddToView() { FView.AddToView(FText); }

}  // namespace nb
