#pragma once
// The test programs' side of the error handler: an exception that reaches
// the top of a product thread fails the running test, so a bug in a handler
// cannot pass unseen. A test that makes a thread fail on purpose captures
// the reports for its own length instead.

#include <cstddef>
#include <string>
#include <vector>

#include "protocol/Mutex.h"

namespace nb::test {

// Main thread, before the tests run: every report from then on adds a
// failure to the test that is running.
void FailTestsOnReportedErrors();

struct ErrorReport {
  std::string where;
  std::string what;
};

// While it lives, reports are collected here instead of failing the test;
// the handler before it comes back when it ends. One at a time.
class CapturedErrorReports {
 public:
  CapturedErrorReports();
  ~CapturedErrorReports();
  CapturedErrorReports(const CapturedErrorReports&) = delete;
  CapturedErrorReports& operator=(const CapturedErrorReports&) = delete;

  // Any thread: a copy of what has been reported so far.
  std::vector<ErrorReport> Reports() const;
  // Any thread: waits up to 5 s for at least count reports; true if they came.
  bool WaitForCount(std::size_t count) const;

 private:
  mutable Mutex lock_;
  std::vector<ErrorReport> reports_ NB_GUARDED_BY(lock_);
};

}  // namespace nb::test
