#pragma once
// What a process holds, read from /proc: the stress cases judge the relay by
// what the kernel says it holds (memory, threads, descriptors, CPU time),
// not by what it reports about itself.

#include <sys/types.h>

#include <chrono>

namespace nb::test {

struct ProcessUsage {
  long rssKiB = 0;
  long threads = 0;
  long fds = 0;

  // What pid holds now; zeros once it has gone. Any thread.
  static ProcessUsage Of(pid_t pid);
  // User plus system CPU time pid has used so far; negative once it has
  // gone. Any thread.
  static std::chrono::milliseconds CpuTimeOf(pid_t pid);
};

}  // namespace nb::test
