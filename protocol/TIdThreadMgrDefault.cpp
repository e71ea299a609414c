#include "protocol/TIdThreadMgrDefault.h"

#include <memory>

#include "protocol/ErrorHook.h"
#include "protocol/Errors.h"

namespace nb {

namespace {

void* RunBody(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  try {
    (*body)();
  } catch (...) {
    // The body catches its own failures; this keeps a stray one from ending
    // the process, and tells of it.
    ReportCurrentException("peer thread");
  }
  return nullptr;
}

}  // namespace

void TIdThreadMgrDefault::Start(pthread_t* handle, std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  int rc = pthread_create(handle, &attr, RunBody, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw ThreadCreationError(rc);
  owned.release();  // the thread owns it now
}

void TIdThreadMgrDefault::Join(pthread_t handle) noexcept { pthread_join(handle, nullptr); }

}  // namespace nb
