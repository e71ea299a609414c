#pragma once
// Binds the process-wide queue of calls handed to the UI thread to Qt's
// event loop: a queued call wakes the loop, which runs every waiting call,
// oldest first, in whatever loop is dispatching (the main loop, a modal
// dialog, a message box).

namespace nb {

// Call once on the UI thread after the QApplication exists. UI thread only.
void BindSyncQueueToEventLoop();

}  // namespace nb
