#include "app/ConnectWait.h"

#include <QMetaObject>

namespace nb {

bool ConnectWait::Run(ConnectAttempt& attempt) {
  QEventLoop loop;
  loop_ = &loop;
  abandoned_ = false;
  // Posted from the attempt's thread, so it also wakes a loop that has not
  // started yet. The Cancel below makes sure nothing is posted once the
  // loop has gone.
  attempt.WhenEnded(
      [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  loop.exec();
  loop_ = nullptr;
  if (abandoned_ || !attempt.Ended()) {
    attempt.Cancel();
    return false;
  }
  return true;
}

void ConnectWait::Abandon() {
  if (loop_ == nullptr) return;
  abandoned_ = true;
  loop_->quit();
}

}  // namespace nb
