#include "server/ReportWriter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace nb {

namespace {

// Fits what the line can hold: up to PIPE_BUF bytes with its line feed.
std::size_t Fill(char* line, std::string_view where, std::string_view what) noexcept {
  constexpr std::size_t kRoom = PIPE_BUF - 1;  // the line feed comes after
  std::size_t size = 0;
  for (std::string_view part :
       {std::string_view("natterbox-relay: "), where, std::string_view(": "), what}) {
    const std::size_t n = std::min(part.size(), kRoom - size);
    std::copy_n(part.data(), n, line + size);
    size += n;
  }
  line[size++] = '\n';
  return size;
}

}  // namespace

void ReportWriter::Write(std::string_view where, std::string_view what) noexcept {
  // On the stack: a report may be about memory running out.
  char line[PIPE_BUF];
  const std::size_t size = Fill(line, where, what);
  MutexLock lock(lock_);
  if (!WriteLine(std::string_view(line, size))) {
    ++dropped_;
    return;
  }
  if (dropped_ == 0) return;
  char count[96];
  const int n = std::snprintf(count, sizeof count,
                              "natterbox-relay: %llu reports dropped: standard error did not "
                              "keep up\n",
                              static_cast<unsigned long long>(dropped_));
  if (n > 0 && WriteLine(std::string_view(count, static_cast<std::size_t>(n)))) dropped_ = 0;
}

bool ReportWriter::WriteLine(std::string_view line) noexcept {
  // A pipe that poll calls writable takes PIPE_BUF bytes at once without
  // waiting; a terminal or a file always has room.
  pollfd pfd{fd_, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&pfd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0 || (pfd.revents & POLLOUT) == 0) return false;
  ssize_t n;
  do {
    n = ::write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  // A short write to a file (a full disk) leaves a cut line; nothing more
  // can be done for it.
  return n > 0;
}

}  // namespace nb
