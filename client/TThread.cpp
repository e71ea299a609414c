#include "client/TThread.h"

#include <pthread.h>

#include <utility>

#include "protocol/ErrorHook.h"
#include "protocol/Errors.h"

namespace nb {

TThread::TThread(SyncQueue& queue, std::function<void()> onExit, std::size_t stackSize)
    : queue_(queue), onExit_(std::move(onExit)), stackSize_(stackSize) {}

TThread::~TThread() = default;

void TThread::Start() {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) throw ThreadCreationError(rc);
  // Detached: nobody joins a thread that frees itself; an owner that must
  // know of its end learns it through onExit.
  int rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stackSize_);
  pthread_t handle;
  if (rc == 0) rc = pthread_create(&handle, &attr, ThreadProc, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw ThreadCreationError(rc);
}

void* TThread::ThreadProc(void* arg) {
  auto* self = static_cast<TThread*>(arg);
  try {
    self->Execute();
  } catch (const NetError&) {
    // The connection's ordinary end, no failure of the program.
    self->FatalException = std::current_exception();
  } catch (...) {
    // A thread's failure ends that thread only; nothing is shown. An owner
    // finds it in FatalException, but a thread that frees itself takes that
    // along, so then the failure is reported instead.
    self->FatalException = std::current_exception();
    if (self->FreeOnTerminate) ReportCurrentException("TThread body");
  }
  std::function<void()> onExit = std::move(self->onExit_);
  if (self->FreeOnTerminate) delete self;
  if (onExit) {
    try {
      onExit();
    } catch (...) {
      // Nobody else hears of it; the thread ends either way.
      ReportCurrentException("TThread exit hook");
    }
  }
  return nullptr;
}

void TThread::Synchronize(std::function<void()> call) { queue_.Synchronize(std::move(call)); }

}  // namespace nb
