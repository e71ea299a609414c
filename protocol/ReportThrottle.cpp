#include "protocol/ReportThrottle.h"

#include "protocol/ErrorHook.h"

namespace nb {

void ReportThrottle::ReportCurrent(Clock::time_point now) noexcept {
  try {
    std::string what = DescribeCurrentException();
    if (!said_ || now - lastLine_ >= kInterval) {
      // The latest failure is said, with the count of those before it that
      // were held back.
      Say(what, unsaid_, now);
      return;
    }
    lastUnsaid_ = std::move(what);
    ++unsaid_;
  } catch (...) {
    ++unsaid_;  // no memory for its text; it is counted all the same
  }
}

void ReportThrottle::Tick(Clock::time_point now) noexcept {
  if (unsaid_ > 0 && now - lastLine_ >= kInterval) Say(lastUnsaid_, unsaid_ - 1, now);
}

void ReportThrottle::Flush() noexcept {
  if (unsaid_ > 0) Say(lastUnsaid_, unsaid_ - 1, Clock::now());
}

void ReportThrottle::Say(std::string_view what, std::uint64_t more,
                         Clock::time_point now) noexcept {
  try {
    if (more == 0) {
      ReportError(where_, what);
    } else {
      ReportError(where_, std::string(what) + " (and " + std::to_string(more) + " more like it)");
    }
  } catch (...) {
    // No memory for the line: what it would have said is lost with it.
  }
  said_ = true;
  lastLine_ = now;
  unsaid_ = 0;
  lastUnsaid_.clear();
}

}  // namespace nb
