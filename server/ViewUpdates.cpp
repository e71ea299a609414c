#include "server/ViewUpdates.h"

#include <cassert>

namespace nb {

void ViewUpdates::WaitForRoom() {
  // The view's thread would wait for itself.
  if (std::this_thread::get_id() == viewThread_) return;
  MutexLock lock(lock_);
  while (queuedBytes_ >= kMaxQueuedBytes) room_.Wait(lock_);
}

bool ViewUpdates::PushQuietly(Batch batch) {
  if (batch.empty()) return false;
  bool wasEmpty;
  {
    MutexLock lock(lock_);
    for (const Update& update : batch) queuedBytes_ += update.text.size() + sizeof(Update);
    wasEmpty = pending_.empty();
    if (wasEmpty) {
      pending_ = std::move(batch);
    } else {
      for (Update& update : batch) pending_.push_back(std::move(update));
    }
  }
  // Only the first waiting update needs a wake-up: the delivery that it
  // triggers takes everything queued until then.
  return wasEmpty;
}

void ViewUpdates::Deliver(RelayView& view) {
  // Another thread would apply changes beside the view's own (widgets are
  // the UI thread's), and WaitForRoom would make it wait for itself.
  assert(std::this_thread::get_id() == viewThread_ && "ViewUpdates::Deliver off the view's thread");
  Batch batch;
  {
    MutexLock lock(lock_);
    batch.swap(pending_);
    queuedBytes_ = 0;
  }
  room_.NotifyAll();
  // Entries in a row go to the view together, so that a busy relay costs
  // the view one update per delivery rather than one per message.
  std::vector<std::string> entries;
  auto flushEntries = [&] {
    if (entries.empty()) return;
    view.AddEntries(entries);
    entries.clear();
  };
  for (Update& update : batch) {
    if (update.kind == Update::Kind::Entry) {
      entries.push_back(std::move(update.text));
      continue;
    }
    flushEntries();
    switch (update.kind) {
      case Update::Kind::Entry:
        break;
      case Update::Kind::AddUser:
        view.AddUser(update.text);
        break;
      case Update::Kind::SetUser:
        view.SetUser(update.index, update.text);
        break;
      case Update::Kind::DeleteUser:
        view.DeleteUser(update.index);
        break;
    }
  }
  flushEntries();
}

}  // namespace nb
