#pragma once
// Changes for the relay's view, queued by any thread and applied on the view's
// thread. Queuing does not wait for the view's thread while there is room:
// while that thread stops the server it waits for the peers, and it keeps
// delivering as it waits (the server's stop hook), so a peer never holds up
// the stop.
//
// Room is bounded: a client that floods the relay faster than the view can
// show its messages would otherwise grow the queue without limit. A
// broadcast waits for room before it queues its message, unless it runs on
// the view's thread itself; the network then holds the flood back. Pushes
// themselves never wait, so they may be made under a lock. The bound is
// therefore soft: broadcasts that found room before it filled still queue
// their entries, and user-list changes are never held back.
// See docs/threads.md for who may wait for the view's thread, and when.

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CondVar.h"
#include "protocol/Mutex.h"
#include "server/RelayView.h"

namespace nb {

class ViewUpdates {
 public:
  struct Update {
    enum class Kind { Entry, AddUser, SetUser, DeleteUser };
    Kind kind;
    std::string text;
    std::size_t index = 0;
  };
  using Batch = std::vector<Update>;

  // wake runs, on the queuing thread, whenever updates start waiting; it must
  // not block and must not call back into the queue. The view's thread: the
  // thread that makes the queue is the one that delivers it.
  explicit ViewUpdates(std::function<void()> wake)
      : wake_(std::move(wake)), viewThread_(std::this_thread::get_id()) {}

  // Bytes of queued text beyond which a queuer that may wait does.
  static constexpr std::size_t kMaxQueuedBytes = 4 << 20;

  // Queues the batch as a whole: the view never shows half of it. Never
  // waits. Any thread.
  void Push(Batch batch) {
    if (PushQuietly(std::move(batch))) Wake();
  }
  // Push without the wake-up: true when the caller must call Wake, which it
  // may do later, for instance once more urgent work is done. Any thread.
  bool PushQuietly(Batch batch);
  // Tells the view's thread that updates wait. Any thread.
  void Wake() {
    if (wake_) wake_();
  }
  // Waits while the queue is full, unless called on the view's own thread.
  // Any thread.
  void WaitForRoom();
  // Applies everything queued so far, in order. The view's thread only
  // (asserted in debug builds).
  void Deliver(RelayView& view);

 private:
  const std::function<void()> wake_;  // set once at construction
  // The thread that delivers: the one that made the queue. Never changed,
  // so read without the lock.
  const std::thread::id viewThread_;
  Mutex lock_;
  CondVar room_;  // the queue was taken
  Batch pending_ NB_GUARDED_BY(lock_);
  std::size_t queuedBytes_ NB_GUARDED_BY(lock_) = 0;
};

}  // namespace nb
