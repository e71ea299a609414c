#include "server/ViewUpdates.h"

namespace nb {

void ViewUpdates::Push(Batch batch) {
  if (batch.empty()) return;
  bool wasEmpty;
  {
    std::scoped_lock lock(lock_);
    wasEmpty = pending_.empty();
    if (wasEmpty) {
      pending_ = std::move(batch);
    } else {
      for (Update& update : batch) pending_.push_back(std::move(update));
    }
  }
  // Only the first waiting update needs a wake-up: the delivery that it
  // triggers takes everything queued until then.
  if (wasEmpty && wake_) wake_();
}

void ViewUpdates::Deliver(RelayView& view) {
  Batch batch;
  {
    std::scoped_lock lock(lock_);
    batch.swap(pending_);
  }
  for (const Update& update : batch) {
    switch (update.kind) {
      case Update::Kind::Entry:
        view.AddToView(update.text);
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
}

}  // namespace nb
