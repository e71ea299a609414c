#include "support/ErrorReports.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "protocol/ErrorHook.h"
#include "support/WaitFor.h"

namespace nb::test {

namespace {

// The handler that CapturedErrorReports replaces and puts back; main
// thread only, as the captures are made and ended there.
ErrorHandler& Saved() {
  static ErrorHandler saved;
  return saved;
}

}  // namespace

void FailTestsOnReportedErrors() {
  SetErrorHandler([](std::string_view where, std::string_view what) {
    ADD_FAILURE() << "An exception reached the top of the " << where << ": " << what;
  });
}

CapturedErrorReports::CapturedErrorReports() {
  Saved() = SetErrorHandler([this](std::string_view where, std::string_view what) {
    MutexLock lock(lock_);
    reports_.push_back({std::string(where), std::string(what)});
  });
}

CapturedErrorReports::~CapturedErrorReports() { SetErrorHandler(std::exchange(Saved(), nullptr)); }

std::vector<ErrorReport> CapturedErrorReports::Reports() const {
  MutexLock lock(lock_);
  return reports_;
}

bool CapturedErrorReports::WaitForCount(std::size_t count) const {
  return WaitFor([&] { return Reports().size() >= count; });
}

}  // namespace nb::test
