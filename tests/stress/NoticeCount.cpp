#include "stress/NoticeCount.h"

namespace nb::test {

namespace {

// A client named System could post a line that looks the same; the fixture
// counts while only its own warm-up clients are on, which post no such line.
constexpr std::string_view kSystem = "System: ";
constexpr std::string_view kJoined = " has just logged in.\r\n";

}  // namespace

void NoticeCount::Take(std::string_view line) {
  if (!line.starts_with(kSystem) || !line.ends_with(kJoined)) return;
  {
    std::scoped_lock lock(lock_);
    ++joins_;
  }
  changed_.notify_all();
}

bool NoticeCount::WaitForJoins(long joins, std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, timeout, [&] { return joins_ >= joins; });
}

}  // namespace nb::test
