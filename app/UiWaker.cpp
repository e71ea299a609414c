#include "app/UiWaker.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "client/SyncQueue.h"

namespace nb {

void BindSyncQueueToEventLoop() {
  MainSyncQueue().SetWaker([] {
    // Posted, never waited for: the queuing thread goes on at once.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { MainSyncQueue().RunPending(); }, Qt::QueuedConnection);
  });
}

}  // namespace nb
