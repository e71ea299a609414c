#pragma once
// The relay's own account of its logins: the join notices in the
// conversation it writes on standard output. Its main thread writes them
// there, so a join notice on standard output also says that the relay has
// got past its start (its signal thread among them).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace nb::test {

class NoticeCount {
 public:
  // One line of the relay's standard output, CR LF included. The output's
  // follower thread.
  void Take(std::string_view line);
  // Waits until the relay has shown at least joins join notices; false on
  // timeout. Any thread.
  bool WaitForJoins(long joins, std::chrono::milliseconds timeout);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  long joins_ = 0;  // guarded by lock_
};

}  // namespace nb::test
