#pragma once
// Calls that other threads hand to the UI thread, which runs them one at a
// time, oldest first. Qt-free: the UI thread is whichever thread runs the
// queue, and the window layer registers a waker that gets it to do so.
//
// A thread that hands over a call blocks until the UI thread has run it. So
// that this never deadlocks against a UI thread that waits for that very
// thread, the UI thread waits only through WaitWhileRunning, which keeps
// running queued calls while it waits.
// See docs/threads.md for the waits allowed on the UI thread.

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "protocol/CondVar.h"
#include "protocol/Mutex.h"
#include "protocol/Timeouts.h"

namespace nb {

class SyncQueue {
 public:
  SyncQueue() = default;
  // Nothing may still be queued, nor any thread be inside a method.
  ~SyncQueue() = default;
  SyncQueue(const SyncQueue&) = delete;
  SyncQueue& operator=(const SyncQueue&) = delete;

  // Replaces the waker, which runs on a handing-over thread each time a call
  // is queued so that the UI thread comes round to RunPending. It must not
  // block and must not call into the queue; an exception from it goes to
  // the process's error handler (the call stays queued). Empty: nobody is
  // woken. Any thread.
  void SetWaker(std::function<void()> waker);

  // Runs the calls queued so far, oldest first. A call queued meanwhile is
  // left to the wake-up that its own queuing sent, so a thread that hands
  // over call after call cannot keep the UI thread from its other events.
  // An exception from a call goes back to the thread that handed it over.
  // UI thread only: the first thread that runs the queue (here or in
  // WaitWhileRunning) becomes its UI thread for good; another one is
  // asserted against in debug builds.
  void RunPending();

  // Queues call, wakes the UI thread and blocks, holding no lock, until the
  // UI thread has run it; an exception raised by the call is raised again
  // here. On the UI thread itself the call runs at once. Any thread.
  void Synchronize(std::function<void()> call);

  // Runs queued calls until done() holds or the time is up; true if it held.
  // done is tested under the queue's lock, so it sees every change made
  // through Signal at once; it must be quick and must not call into the
  // queue. Once this has seen done() hold, the thread that made it hold is
  // finished with the queue. UI thread only, as for RunPending.
  bool WaitWhileRunning(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = kNoTimeLimit);

  // Runs change under the queue's lock and gets a WaitWhileRunning to test
  // its condition again. change must be quick and must not call into the
  // queue. Any thread.
  void Signal(const std::function<void()>& change);

 private:
  // One handed-over call; it lives on the stack of the thread that waits
  // for it, which leaves only once done is set.
  // The analysis cannot name the queue's lock_ from here, so failure and
  // done say it in words.
  struct Pending {
    std::function<void()>* call;  // set before queuing, read by the UI thread
    std::exception_ptr failure;   // the queue's lock_; written by the UI thread before done
    bool done = false;            // the queue's lock_
  };

  // Makes the calling thread the UI thread, or asserts that it already is.
  void BindUiThread() NB_REQUIRES(lock_);
  // Runs up to limit queued calls, letting go of lock_ around each call.
  void RunQueued(std::size_t limit = static_cast<std::size_t>(-1)) NB_REQUIRES(lock_);

  Mutex lock_;
  CondVar uiWake_;    // a call queued or a Signal: for WaitWhileRunning
  CondVar callDone_;  // some handed-over call has run
  std::deque<Pending*> pending_ NB_GUARDED_BY(lock_);
  std::shared_ptr<const std::function<void()>> waker_ NB_GUARDED_BY(lock_);
  std::thread::id uiThread_ NB_GUARDED_BY(lock_);
};

// The one queue of the process, as a window toolkit has one: every thread
// class hands its calls to it unless given another. Never destroyed, so a
// thread still ending while the process exits finds it. Any thread.
SyncQueue& MainSyncQueue();

}  // namespace nb
