#pragma once
// Changes for the relay's view, queued by any thread and applied on the view's
// thread. Peer threads never wait for the view's thread: while that thread
// stops the server it waits for the peers, and a peer waiting for it in turn
// would hold up the stop.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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
  // not block and must not call back into the queue.
  explicit ViewUpdates(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Queues the batch as a whole: the view never shows half of it. Any thread.
  void Push(Batch batch);
  // Applies everything queued so far, in order. The view's thread only.
  void Deliver(RelayView& view);

 private:
  std::function<void()> wake_;  // set once at construction
  std::mutex lock_;
  Batch pending_;  // guarded by lock_
};

}  // namespace nb
