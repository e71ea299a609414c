/*
 * Send queues each line and its waiter under lock_. A thread that finds no writer, or is handed
 * the turn, takes the whole pending batch and its waiters and writes them outside the lock.
 * HandOver then marks those waiters done and passes the turn on.
 */
#include "server/LineCombiner.h"

namespace nb {

void LineCombiner::Send(std::string_view line) {
  Waiter me;
  std::unique_lock lock(lock_);
  pending_.append(line).append("\r\n");
  waiters_.push_back(&me);
  if (writing_) {
    // Wakes once another writer has written this line, or has handed this thread the turn.
    me.wake.wait(lock, [&] { return me.done || me.writer; });
    if (me.done) return;
  }
  writing_ = true;

  std::string batch;
  batch.swap(pending_);
  std::vector<Waiter*> written;
  written.swap(waiters_);
  lock.unlock();
  struct HandOver {
    // Runs also when writeAll throws, so that no waiter is left behind.
    ~HandOver() {
      std::scoped_lock relock(self.lock_);
      for (Waiter* waiter : written) {
        waiter->done = true;
        if (waiter != &me) waiter->wake.notify_one();
      }
      if (self.waiters_.empty()) {
        self.writing_ = false;
      } else {
        // The turn goes to the oldest waiter whose line is still pending, so lines keep their
        // order.
        self.waiters_.front()->writer = true;
        self.waiters_.front()->wake.notify_one();
      }
    }
    LineCombiner& self;
    std::vector<Waiter*>& written;
    Waiter& me;
  } handOver{*this, written, me};
  writeAll_(batch);
}

}  // namespace nb
