#pragma once
// Keeps the UI thread's event loop running while a connect attempt runs on
// a thread of its own: the window goes on painting, taking input and
// running what the relay and the readers queue for it, and closing it ends
// the wait at once.

#include <QEventLoop>

#include "protocol/ConnectAttempt.h"

namespace nb {

class ConnectWait {
 public:
  // Runs the event loop until the attempt has ended (true), or until
  // Abandon or the application's quit ends the wait first (false; the
  // attempt is then given up). Not nested in itself. UI thread only.
  bool Run(ConnectAttempt& attempt);
  // Ends the Run in progress, which gives its attempt up; without one,
  // nothing. UI thread only.
  void Abandon();
  // A Run is in progress. UI thread only.
  bool Running() const { return loop_ != nullptr; }

 private:
  QEventLoop* loop_ = nullptr;  // the Run in progress; UI thread only
  bool abandoned_ = false;      // UI thread only
};

}  // namespace nb
