#include "stress/ProcessUsage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nb::test {

namespace {

std::string ProcPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The whole of a small /proc file; empty once the process has gone.
std::string ReadProcFile(pid_t pid, const char* entry) {
  std::string content;
  const int fd = ::open(ProcPath(pid, entry).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// The number after "key:" in /proc/<pid>/status, or 0.
long StatusField(const std::string& status, const std::string& key) {
  const auto at = status.find("\n" + key + ":");
  if (at == std::string::npos) return 0;
  return std::strtol(status.c_str() + at + key.size() + 2, nullptr, 10);
}

}  // namespace

ProcessUsage ProcessUsage::Of(pid_t pid) {
  ProcessUsage usage;
  const std::string status = ReadProcFile(pid, "status");
  usage.rssKiB = StatusField(status, "VmRSS");
  usage.threads = StatusField(status, "Threads");
  std::error_code error;
  for (std::filesystem::directory_iterator it(ProcPath(pid, "fd"), error), end; !error && it != end;
       it.increment(error)) {
    ++usage.fds;
  }
  return usage;
}

std::chrono::milliseconds ProcessUsage::CpuTimeOf(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  // The command name may hold blanks and parentheses; the fields after it do not.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::chrono::milliseconds(-1);
  // Field 3 (the state) follows the name; utime and stime are fields 14 and 15.
  const char* field = stat.c_str() + close + 1;
  long long utime = 0;
  long long stime = 0;
  for (int index = 3; index <= 15; ++index) {
    while (*field == ' ') ++field;
    const long long value = std::strtoll(field, nullptr, 10);
    if (index == 14) utime = value;
    if (index == 15) stime = value;
    while (*field != ' ' && *field != '\0') ++field;
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((utime + stime) * 1000 / ticks);
}

}  // namespace nb::test
