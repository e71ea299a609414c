#include "protocol/ErrorHook.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "protocol/Mutex.h"

namespace nb {

namespace {

struct Hook {
  Mutex lock;
  // Swapped whole, so a report runs the handler outside the lock while
  // another thread installs a new one.
  std::shared_ptr<const ErrorHandler> handler NB_GUARDED_BY(lock);
};

Hook& TheHook() {
  static Hook* hook = new Hook;  // never destroyed: threads may report during exit
  return *hook;
}

}  // namespace

ErrorHandler SetErrorHandler(ErrorHandler handler) {
  auto next = handler ? std::make_shared<const ErrorHandler>(std::move(handler)) : nullptr;
  Hook& hook = TheHook();
  MutexLock lock(hook.lock);
  std::shared_ptr<const ErrorHandler> previous = std::exchange(hook.handler, std::move(next));
  return previous ? *previous : ErrorHandler();
}

std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

void ReportCurrentException(std::string_view where) noexcept {
  try {
    const std::string what = DescribeCurrentException();
    ReportError(where, what);
  } catch (...) {
    // No memory for the text: nothing can be told.
  }
}

void ReportError(std::string_view where, std::string_view what) noexcept {
  try {
    std::shared_ptr<const ErrorHandler> handler;
    {
      Hook& hook = TheHook();
      MutexLock lock(hook.lock);
      handler = hook.handler;
    }
    if (handler) (*handler)(where, what);
  } catch (...) {
    // A failing handler has nowhere left to report to.
  }
}

}  // namespace nb
