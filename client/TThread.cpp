#include "client/TThread.h"

#include <pthread.h>

#include <utility>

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
  } catch (...) {
    // A thread's failure ends that thread only; nothing is shown.
    self->FatalException = std::current_exception();
  }
  std::function<void()> onExit = std::move(self->onExit_);
  if (self->FreeOnTerminate) delete self;
  if (onExit) {
    try {
      onExit();
    } catch (...) {
      // Nothing is left to tell; the thread ends either way.
    }
  }
  return nullptr;
}

void TThread::Synchronize(std::function<void()> call) { queue_.Synchronize(std::move(call)); }

}  // namespace nb
