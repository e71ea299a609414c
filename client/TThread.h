#pragma once
// The base of the program's own threads, as the window toolkit's thread
// class offers it: a body in Execute, a Terminated flag, FreeOnTerminate, and
// Synchronize to run a call on the UI thread.
//
// A derived class starts its thread from a static factory: construct, then
// Start, so that the body never sees a half-built object.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>

#include "client/SyncQueue.h"

namespace nb {

class TThread {
 public:
  // Small: the program's threads poll and hand texts over; nothing big
  // lives on their stacks.
  static constexpr std::size_t kStackSize = 256 * 1024;

  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

 protected:
  // Creates the object only; Start runs the body. queue is where Synchronize
  // hands its calls. onExit, if set, runs on the new thread as the very last
  // thing it does: after the body has returned and, with FreeOnTerminate,
  // after the object is freed. It is not an end event of the window: it
  // exists so that an owner that waits for the thread learns that neither
  // the object nor anything it refers to is in use any longer; it must not
  // touch the object; an exception from it goes to the process's error
  // handler. Any thread.
  explicit TThread(SyncQueue& queue = MainSyncQueue(), std::function<void()> onExit = {},
                   std::size_t stackSize = kStackSize);

  // Starts the body on a new thread. Throws ThreadCreationError, and then no
  // thread runs and the caller still owns the object. Once it has returned,
  // a FreeOnTerminate object may already be gone. The creating thread, once,
  // after construction has finished.
  void Start();

  // The thread body. An exception that leaves it is caught, kept in
  // FatalException and shown nowhere; with FreeOnTerminate, which frees it
  // with the object, one that is not a NetError (the connection's ordinary
  // end) goes to the process's error handler (protocol/ErrorHook.h).
  virtual void Execute() = 0;

  // Queues call for the UI thread and blocks until it has run there; an
  // exception raised by the call is raised again here. The body's own thread.
  void Synchronize(std::function<void()> call);

  // Tested and set by the body; nobody outside sets it, as nobody else holds
  // a reference to a running thread. The body's own thread.
  std::atomic<bool> Terminated{false};
  // True: the object frees itself once the body has returned. Set before
  // Start; read by the thread after the body.
  bool FreeOnTerminate = false;
  // What left the body, if anything; kept until the object is freed.
  // Written by the thread after the body.
  std::exception_ptr FatalException;

 private:
  static void* ThreadProc(void* self);

  SyncQueue& queue_;              // set at construction
  std::function<void()> onExit_;  // set at construction; moved out by the thread at its end
  const std::size_t stackSize_;   // set at construction
};

}  // namespace nb
